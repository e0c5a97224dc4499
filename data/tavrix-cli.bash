# bash completion for tavrix-cli. Works on its own, without the bash-completion package's
# helpers; installed as share/bash-completion/completions/tavrix-cli.

_tavrix_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--mode=q" arrives as "--mode" "=" "q" where '=' breaks words, else as one word.
  if [[ $prev == "=" ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == --*=* ]]; then
    prev=${cur%%=*}
    cur=${cur#*=}
  fi

  local values=""
  case $prev in
    --crop) values="320x200-crop 320x200-fit 327x207-crop 327x207-fit" ;;
    --mode) values="normal qfli dfli xs-dfli" ;;
    --dither) values="none floyd-steinberg pattern random mix-aware" ;;
    --oversaturate) values="none low mid hi max" ;;
    --sharpen) values="none low hi" ;;
    --hdr) values="none low hi" ;;
    --color-range) values="normal high max" ;;
    --colormap) values="absolute relative" ;;
    --kernels) values="plain fast" ;;
    --background) values="black white gray red green blue yellow cyan magenta orange navy" ;;
    --seed | --disk-name) return 0 ;;
    --prg | --png | --d64)
      COMPREPLY=($(compgen -f -- "$cur"))
      return 0
      ;;
    -o | --output-dir)
      COMPREPLY=($(compgen -d -- "$cur"))
      return 0
      ;;
  esac
  if [[ -n $values ]]; then
    COMPREPLY=($(compgen -W "$values" -- "$cur"))
    return 0
  fi

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "--crop --mode --dither --oversaturate --sharpen --hdr --color-range
      --colormap --background --seed --kernels --prg --png -o --output-dir --hardware-true --decode
      --d64 --disk-name -f --force -v --verbose -q --quiet -h --help --version" -- "$cur"))
    return 0
  fi
  COMPREPLY=($(compgen -f -- "$cur"))
}

complete -o filenames -o bashdefault -F _tavrix_cli tavrix-cli
