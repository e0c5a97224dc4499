// The converter's own thread: the page stays responsive while a picture converts. Requests
// run one at a time, in the order they came; each answers with events (stage, rows,
// preview) and then 'done' or 'error'.
import loadTavrixCore from './tavrix-core.js';
import { encodePng } from './png.js';

let request = 0;  // the id the core's events belong to

const core = await loadTavrixCore({
  onStage: (caption) => postMessage({ id: request, type: 'stage', caption }),
  onRows: (done, total) => postMessage({ id: request, type: 'rows', done, total }),
  onPreview: (pointer, width, height) => {
    const rgba = rgbaOf(pointer, width, height);
    postMessage({ id: request, type: 'preview', width, height, rgba }, [rgba.buffer]);
  },
});

// A line for the user, as tavrix-cli would write it after the file's name.
class Refusal extends Error {}

function words(pointer, width, height) {
  return new Uint32Array(core.HEAPU8.buffer, pointer, width * height);
}

function rgbaOf(pointer, width, height) {
  const source = words(pointer, width, height);
  const rgba = new Uint8ClampedArray(4 * source.length);
  for (let i = 0; i < source.length; i++) {
    const v = source[i];
    rgba[4 * i] = v >>> 16;
    rgba[4 * i + 1] = (v >>> 8) & 255;
    rgba[4 * i + 2] = v & 255;
    rgba[4 * i + 3] = 255;
  }
  return rgba;
}

// Calls a core function that answers with nullptr or a line, and throws the line.
function call(name, types, args) {
  const line = core.ccall(name, 'string', types, args);
  if (line) throw new Refusal(line);
}

// Why the browser could not decode these bytes, told from their first ones.
function unreadable(bytes) {
  const head = bytes.subarray(0, 1024);
  return withBytes(head, (pointer) => core.ccall('tavrix_unreadable', 'string', ['number', 'number'], [pointer, head.length]));
}

// Runs `use(pointer)` with `bytes` copied into the core's memory.
function withBytes(bytes, use) {
  const pointer = core._malloc(Math.max(1, bytes.length));
  try {
    core.HEAPU8.set(bytes, pointer);
    return use(pointer);
  } finally {
    core._free(pointer);
  }
}

// The picture as the browser shows it, laid over black: the browser's decoder, the
// orientation its EXIF data gives and sRGB. Drawing onto an opaque black canvas composites
// exactly as the desktop does, c * a / 255 rounded to nearest, and keeps opaque pixels.
async function decodePicture(bytes) {
  let bitmap;
  try {
    if (bytes.length === 0) throw new Error('empty');
    bitmap = await createImageBitmap(new Blob([bytes]), {
      imageOrientation: 'from-image',
      colorSpaceConversion: 'default',
      premultiplyAlpha: 'default',
    });
  } catch {
    throw new Refusal(unreadable(bytes));
  }
  try {
    call('tavrix_check_size', ['number', 'number'], [bitmap.width, bitmap.height]);
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d', { alpha: false, colorSpace: 'srgb', willReadFrequently: true });
    context.fillStyle = '#000';
    context.fillRect(0, 0, bitmap.width, bitmap.height);
    context.drawImage(bitmap, 0, 0);
    return context.getImageData(0, 0, bitmap.width, bitmap.height, { colorSpace: 'srgb' });
  } finally {
    bitmap.close();
  }
}

// The results of the core's last conversion or decoding.
async function results() {
  const width = core._tavrix_picture_width(), height = core._tavrix_picture_height();
  const png = await encodePng(words(core._tavrix_picture(), width, height), width, height);
  const prg = core.HEAPU8.slice(core._tavrix_program(), core._tavrix_program() + core._tavrix_program_length());
  return { png, prg };
}

async function convert({ bytes, options }) {
  // Options first, as tavrix-cli refuses a command line before it reads a picture.
  core._tavrix_reset_options();
  for (const [name, value] of options) call('tavrix_set_option', ['string', 'string'], [name, value]);
  const image = await decodePicture(bytes);
  withBytes(image.data, (pointer) =>
    call('tavrix_convert', ['number', 'number', 'number'], [pointer, image.width, image.height]));
  return results();
}

async function decode({ bytes }) {
  withBytes(bytes, (pointer) => call('tavrix_decode', ['number', 'number'], [pointer, bytes.length]));
  const mode = core.UTF8ToString(core._tavrix_decoded_mode());
  return { ...(await results()), mode };
}

const handlers = { convert, decode };
let queue = Promise.resolve();

onmessage = ({ data }) => {
  queue = queue.then(async () => {
    request = data.id;
    try {
      const result = await handlers[data.type](data);
      postMessage({ id: data.id, type: 'done', result }, [result.png.buffer, result.prg.buffer]);
    } catch (e) {
      if (!(e instanceof Refusal)) console.error(e);
      postMessage({ id: data.id, type: 'error', message: e instanceof Refusal ? e.message : String(e) });
    }
  });
};

postMessage({ type: 'ready', table: JSON.parse(core.ccall('tavrix_options', 'string', [], [])) });
