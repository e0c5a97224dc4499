// The page: a picture in, the options of the desktop window, the preview filling in as the
// conversion goes, and the two files out. It converts through window.tavrix like any script.
import tavrix from './tavrix.js';

// Keeps the page's files, so that it opens and converts without the network next time
// (sw.js). Browsers allow it on https and on this computer's own addresses only.
navigator.serviceWorker?.register('sw.js').catch((e) => console.warn(`working offline is not possible here: ${e.message}`));

const $ = (id) => document.getElementById(id);
const preview = $('preview');
const context = preview.getContext('2d');
const selectors = new Map();  // option name: <select>

// What is shown: a picture and its conversion, or a program tavrix wrote.
let source = null;    // { name, bytes, program }
let result = null;    // { png, prg, pngName, prgName, loadName }
let converting = false;
let again = false;    // something changed while converting: convert once more after it

function say(text) {
  $('status').textContent = text;
}

function showError(line) {
  $('error').textContent = line;
  $('error').hidden = !line;
}

// "holiday.jpg" -> "holiday": the name without its last extension.
function stem(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function chosenOptions() {
  const options = {};
  for (const [name, select] of selectors) options[name.replace(/-(.)/g, (_, c) => c.toUpperCase())] = select.value;
  return options;
}

function buildSelectors() {
  for (const option of tavrix.options) {
    const select = document.createElement('select');
    select.id = `option-${option.name}`;
    select.setAttribute('aria-label', option.name.replace('-', ' '));
    select.title = option.summary;
    option.items.forEach((item, k) => {
      select.add(new Option(item, option.values[k], false, option.values[k] === option.default));
    });
    select.addEventListener('change', () => {
      if (source && !source.program) convert();
    });
    selectors.set(option.name, select);
    $('options').append(select);
  }
}

function drawPreview(image) {
  // The 327x207 source shows its middle until the cell grid is chosen.
  const dx = Math.floor((preview.width - image.width) / 2), dy = Math.floor((preview.height - image.height) / 2);
  context.putImageData(image, dx, dy);
}

async function drawPng(png) {
  const bitmap = await createImageBitmap(new Blob([png], { type: 'image/png' }));
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
}

function setResult(next) {
  result = next;
  $('save-png').disabled = !result;
  $('save-prg').disabled = !result;
  $('hint').hidden = !result;
  if (result) $('load-line').textContent = `LOAD"${result.loadName}",8,1`;
}

// The name a Plus/4 disk would give the program: capitals, at most 16 characters.
function diskName(name) {
  return name.toUpperCase().replace(/"/g, '').slice(0, 16);
}

async function convert() {
  if (converting) {
    again = true;
    return;
  }
  converting = true;
  do {
    again = false;
    const current = source;
    const options = chosenOptions();
    const mode = selectors.get('mode').value;
    const superseded = () => again || source !== current;
    const started = performance.now();
    say('Loading image.');
    try {
      const { png, prg } = await tavrix.convert(current.bytes, options, (event) => {
        if (superseded()) return;  // its pictures would only flicker
        if (event.stage) say(event.stage);
        if (event.rows) say(`Conversion progress: ${event.rows} / ${event.total}`);
        if (event.preview) drawPreview(event.preview);
      });
      if (superseded()) continue;
      const out = `${stem(current.name)}-${mode}`;
      await drawPng(png);
      setResult({ png, prg, pngName: `${out}.png`, prgName: `${out}.prg`, loadName: diskName(out) });
      preview.setAttribute('aria-label', `${current.name} converted to ${selectors.get('mode').selectedOptions[0].text}`);
      say(`${current.name}: converted in ${Math.round(performance.now() - started)} ms.`);
      showError('');
    } catch (e) {
      if (superseded()) continue;
      setResult(null);
      say('');
      showError(`${current.name}: ${e.message}`);
    }
  } while (again && !source.program);
  converting = false;
}

// A program tavrix wrote is shown as the Plus/4 shows it, and saved under its own name.
async function openProgram(name, bytes) {
  try {
    const { png, prg, mode } = await tavrix.decode(bytes);
    source = { name, bytes, program: true };
    await drawPng(png);
    setResult({ png, prg, pngName: `${stem(name)}.png`, prgName: `${stem(name)}.prg`, loadName: diskName(stem(name)) });
    const modes = tavrix.options.find((o) => o.name === 'mode');
    const shown = `${name}: ${modes.items[modes.values.indexOf(mode)]}, as the Plus/4 shows it`;
    preview.setAttribute('aria-label', shown);
    say(`${shown}.`);
    showError('');
  } catch (e) {
    // The picture shown stays, as in the desktop window.
    showError(`${name}: ${e.message}`);
  }
}

async function open(file) {
  if (!file) return;
  const bytes = new Uint8Array(await file.arrayBuffer());
  $('invite').hidden = true;
  if (/\.prg$/i.test(file.name)) return openProgram(file.name, bytes);
  source = { name: file.name, bytes, program: false };
  convert();
}

function save(which) {
  if (!result) return;
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([result[which]], { type: which === 'png' ? 'image/png' : 'application/octet-stream' }));
  link.download = which === 'png' ? result.pngName : result.prgName;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 0);
}

function wire() {
  const input = $('file');
  $('load').addEventListener('click', () => input.click());
  input.addEventListener('change', () => {
    open(input.files[0]);
    input.value = '';  // the same file chosen again loads again
  });
  $('save-png').addEventListener('click', () => save('png'));
  $('save-prg').addEventListener('click', () => save('prg'));

  const drop = $('drop');
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    drop.classList.add('dragging');
  });
  document.addEventListener('dragleave', (e) => {
    if (!e.relatedTarget) drop.classList.remove('dragging');
  });
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    drop.classList.remove('dragging');
    open(e.dataTransfer.files[0]);
  });
  document.addEventListener('paste', (e) => {
    const file = [...e.clipboardData.files][0];
    if (file) {
      e.preventDefault();
      open(file);
    }
  });
}

wire();
tavrix.ready.then(
  () => {
    buildSelectors();
    $('load').disabled = false;
    say('Ready.');
  },
  (e) => {
    say('');
    showError(e.message);
  },
);
