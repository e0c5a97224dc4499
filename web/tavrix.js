// window.tavrix: the converter for the page and for any script on it. The work is done by
// a worker (worker.js), one request after another; this side only passes messages.
//
//   await tavrix.ready;
//   const { png, prg } = await tavrix.convert(bytes, { mode: 'qfli', dither: 'pattern' });
//
// Options are tavrix-cli's, in camelCase (colorRange for --color-range), with its values;
// missing ones take its defaults. A refusal is an Error whose message is tavrix-cli's line
// without the program's and the file's names.

const worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
const pending = new Map();  // id: { resolve, reject, onProgress }
let nextId = 1;

const ready = new Promise((resolve, reject) => {
  worker.addEventListener('message', function first({ data }) {
    if (data.type !== 'ready') return;
    worker.removeEventListener('message', first);
    tavrix.version = data.table.version;
    tavrix.options = data.table.options;
    resolve();
  });
  worker.addEventListener('error', (event) => {
    const error = new Error(`the converter could not start: ${event.message || 'the worker failed'}`);
    reject(error);
    for (const request of pending.values()) request.reject(error);
    pending.clear();
  });
});

worker.addEventListener('message', ({ data }) => {
  const request = pending.get(data.id);
  if (!request) return;
  switch (data.type) {
    case 'done':
      pending.delete(data.id);
      request.resolve(data.result);
      break;
    case 'error':
      pending.delete(data.id);
      request.reject(new Error(data.message));
      break;
    case 'stage':
      request.onProgress?.({ stage: data.caption });
      break;
    case 'rows':
      request.onProgress?.({ rows: data.done, total: data.total });
      break;
    case 'preview':
      request.onProgress?.({ preview: new ImageData(data.rgba, data.width, data.height) });
      break;
  }
});

// A copy of the caller's bytes, which may then be handed to the worker whole.
function copied(bytes) {
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes.slice(0));
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
  throw new TypeError('tavrix: the bytes must be a Uint8Array or an ArrayBuffer');
}

// colorRange -> color-range; values as words, as on a command line.
function commandLine(options) {
  if (typeof options !== 'object') throw new TypeError('tavrix: the options must be an object');
  const words = [];
  for (const [key, value] of Object.entries(options ?? {})) {
    if (value === undefined || value === null) continue;
    words.push([key.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase()), String(value)]);
  }
  return words;
}

async function send(message, transfer, onProgress) {
  await ready;
  return new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject, onProgress });
    worker.postMessage({ ...message, id }, transfer);
  });
}

const tavrix = {
  ready,
  version: null,  // tavrix's version, once ready
  // The eight options as the window shows them, once ready: [{name, values, items, summary,
  // default}], values being the command line's words and items the selector's texts.
  options: null,

  // Converts a picture file's bytes: a Promise of {png, prg} (Uint8Arrays). onProgress, if
  // given, hears {stage}, {rows, total} and {preview: ImageData} as the conversion goes.
  async convert(bytes, options = {}, onProgress = undefined) {
    const data = copied(bytes);
    return send({ type: 'convert', bytes: data, options: commandLine(options) }, [data.buffer], onProgress);
  },

  // The picture a .prg written by tavrix shows on a Plus/4, as tavrix-cli --decode makes it:
  // a Promise of {png, prg, mode}, prg being the program itself.
  async decode(bytes) {
    const data = copied(bytes);
    return send({ type: 'decode', bytes: data }, [data.buffer]);
  },
};

window.tavrix = tavrix;
export default tavrix;
