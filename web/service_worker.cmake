# Writes the service worker (sw.js) into the site: the list of the page's files and a hash of
# their bytes, so that every build whose files differ has a service worker of its own.
# cmake -DSITE=dir -DTEMPLATE=web/sw.js -DFILES=a,b,c -P service_worker.cmake
string(REPLACE "," ";" FILES "${FILES}")
set(hashes "")
set(list "'./'")
foreach(file ${FILES})
  file(SHA256 ${SITE}/${file} hash)
  string(APPEND hashes "${file} ${hash}\n")
  string(APPEND list ", '${file}'")
endforeach()
string(SHA256 build "${hashes}")
string(SUBSTRING ${build} 0 16 BUILD)
set(FILES ${list})
configure_file(${TEMPLATE} ${SITE}/sw.js @ONLY)
