// The browser version (make web) in Debian's Chromium, driven by playwright-core: pictures
// converted through window.tavrix and through the page's own controls must give tavrix-cli's
// .prg bytes and PNG pixels; the page must load nothing but its own files and log no error.
// Served by `python3 -m http.server`, as the README tells users.
//
// Environment: TAVRIX_WEB_DIR (build/web), TAVRIX_CLI, TAVRIX_SOURCE_DIR, and optionally
// TAVRIX_WEB_SHOTS, a folder for screenshots of the page. Exits 77 (skipped) without Chromium
// or playwright-core.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';

import { readPng, writePng } from './png.mjs';

const CHROMIUM = process.env.TAVRIX_CHROMIUM ?? '/usr/bin/chromium';
const SITE = process.env.TAVRIX_WEB_DIR;
const CLI = process.env.TAVRIX_CLI;
const SOURCE = process.env.TAVRIX_SOURCE_DIR;
const SHOTS = process.env.TAVRIX_WEB_SHOTS;
for (const [name, value] of Object.entries({ TAVRIX_WEB_DIR: SITE, TAVRIX_CLI: CLI, TAVRIX_SOURCE_DIR: SOURCE }))
  if (!value) throw new Error(`${name} is not set`);
if (!fs.existsSync(path.join(SITE, 'index.html'))) throw new Error(`${SITE}/index.html is missing: run make web`);

let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  console.log('playwright-core is not installed (make test runs npm ci in tests/web): skipped');
  process.exit(77);
}
if (!fs.existsSync(CHROMIUM)) {
  console.log(`${CHROMIUM} is missing (tools/install-deps.sh web installs it): skipped`);
  process.exit(77);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrix-web-'));
const samples = {
  coffee: path.join(SOURCE, 'samples/coffee.png'),
  chelsea: path.join(SOURCE, 'tests/data/chelsea.png'),
};
const HEADLINE = {
  crop: '327x207-crop', mode: 'xs-dfli', dither: 'floyd-steinberg', oversaturate: 'max', sharpen: 'hi', hdr: 'hi',
  colorRange: 'max',
};

// --colorRange -> --color-range, values as they are.
function cliArguments(options) {
  return Object.entries(options).flatMap(([key, value]) =>
    key === 'hardwareTrue' ? (value ? ['--hardware-true'] : []) : [`--${key.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase())}`, String(value)]);
}

function runCli(args, cwd = work) {
  const run = spawnSync(CLI, ['-q', ...args], { cwd, encoding: 'buffer' });
  return { status: run.status, stderr: run.stderr.toString() };
}

// The .prg and the PNG pixels tavrix-cli makes of a picture file with these options.
function cliConvert(file, options) {
  const out = fs.mkdtempSync(path.join(work, 'cli-'));
  const run = runCli([...cliArguments(options), '--prg', path.join(out, 'p.prg'), '--png', path.join(out, 'p.png'), file]);
  assert.equal(run.status, 0, run.stderr);
  return { prg: fs.readFileSync(path.join(out, 'p.prg')), png: readPng(fs.readFileSync(path.join(out, 'p.png'))) };
}

// What tavrix-cli says of a file, after "tavrix-cli: " (and the file's name, when given).
function cliLine(args, name) {
  const run = runCli(args);
  assert.notEqual(run.status, 0);
  const line = run.stderr.trim();
  assert.equal(line.split('\n').length, 1, line);
  let text = line.replace(/^tavrix-cli: /, '').replace(/ \(see tavrix-cli --help\)$/, '');
  if (name) {
    assert.ok(text.startsWith(`${name}: `), line);
    text = text.slice(name.length + 2);
  }
  return text;
}

function samePictures(web, cli, what) {
  assert.deepEqual([web.width, web.height], [cli.width, cli.height], `${what}: size`);
  const differing = web.rgb.findIndex((v, i) => v !== cli.rgb[i]);
  assert.equal(differing, -1, `${what}: PNG pixels differ first at pixel ${Math.floor(differing / 3)}`);
}

function sameResult(web, cli, what) {
  assert.ok(Buffer.from(web.prg).equals(cli.prg), `${what}: .prg bytes differ (${web.prg.length} and ${cli.prg.length} bytes)`);
  samePictures(readPng(web.png), cli.png, what);
}

// ---- Fixtures made here ----

// 327x207 RGBA: every red value under every alpha (pixel i: red i & 255, alpha i >> 8),
// where compositing over black must round as the desktop does.
function alphaFixture() {
  const width = 327, height = 207;
  const pixels = new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    const c = i & 255, a = i < 65536 ? i >> 8 : 255;
    pixels.set([c, 255 - c, (c * 7 + a * 3) & 255, a], 4 * i);
  }
  return writePng({ width, height, colourType: 6, channels: 4, pixels });
}

// Palette and grey-with-alpha pictures, which the browser expands itself.
function paletteFixture() {
  const width = 180, height = 120;
  const palette = new Uint8Array(256 * 3).map((_, i) => (i * 37 + (i % 3) * 90) & 255);
  const pixels = new Uint8Array(width * height).map((_, i) => ((i % width) * 3 + Math.floor(i / width) * 5) & 255);
  return writePng({ width, height, colourType: 3, channels: 1, pixels, palette });
}

function greyAlphaFixture() {
  const width = 400, height = 250;
  const pixels = new Uint8Array(width * height * 2);
  for (let i = 0; i < width * height; i++) pixels.set([(i * 13) & 255, ((i % width) * 255) / (width - 1)], 2 * i);
  return writePng({ width, height, colourType: 4, channels: 2, pixels });
}

const BASIC_PROGRAM = Uint8Array.from([0x01, 0x10, 0x0b, 0x10, 0x0a, 0x00, 0x99, 0x22, 0x48, 0x49, 0x22, 0x00, 0x00, 0x00]);

function fixture(name, bytes) {
  const file = path.join(work, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// ---- The browser and the server ----

let server, origin, browser, page;
const problems = [];      // console errors, failed requests, requests elsewhere
const fetched = new Map();  // path: bytes, of the page's own files

// python3 -m http.server serving `folder` on `port` (0: any free one): the process and its port.
async function serve(folder, port = 0) {
  const process = spawn('python3', ['-u', '-m', 'http.server', String(port), '--bind', '127.0.0.1', '--directory', folder], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const bound = await new Promise((resolve, reject) => {
    let text = '';
    process.stdout.on('data', (data) => {
      text += data;
      const match = text.match(/port (\d+)/);
      if (match) resolve(Number(match[1]));
    });
    process.on('exit', () => reject(new Error('python3 -m http.server ended')));
  });
  return { process, port: bound };
}

// Ends a server and waits until it is gone: the network is away.
async function stop(process) {
  const ended = new Promise((resolve) => process.once('exit', resolve));
  process.kill();
  await ended;
}

async function startServer() {
  const started = await serve(SITE);
  server = started.process;
  origin = `http://127.0.0.1:${started.port}`;
}

function watch(p) {
  p.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });
  p.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  p.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(origin + '/') && !url.startsWith('blob:') && !url.startsWith('data:'))
      problems.push(`request to ${url}`);
  });
  p.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  p.on('response', async (response) => {
    if (response.status() >= 400) problems.push(`${response.status()} for ${response.url()}`);
    if (response.url().startsWith(origin)) {
      try {
        fetched.set(new URL(response.url()).pathname, (await response.body()).length);
      } catch {}  // a body already gone with a navigation
    }
  });
}

// Bytes cross into the page and back as base64, much faster than arrays of numbers.
const base64 = (bytes) => Buffer.from(bytes).toString('base64');
const bytesOf = (text) => new Uint8Array(Buffer.from(text, 'base64'));
function pageHelpers() {
  window.testBytes = {
    from: (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0)),
    to: (bytes) => {
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(text);
    },
  };
}

// Opens the page; the milliseconds from navigation to window.tavrix.ready.
async function openPage(viewport = { width: 1280, height: 800 }) {
  page = await browser.newPage({ viewport, acceptDownloads: true });
  watch(page);
  await page.addInitScript(pageHelpers);
  await page.goto(origin + '/');
  return page.evaluate(() => window.tavrix.ready.then(() => performance.now()));
}

async function webConvert(bytes, options) {
  const result = await page.evaluate(async ([data, options]) => {
    const { png, prg } = await window.tavrix.convert(testBytes.from(data), options);
    return { png: testBytes.to(png), prg: testBytes.to(prg) };
  }, [base64(bytes), options]);
  return { png: bytesOf(result.png), prg: bytesOf(result.prg) };
}

async function webError(call, bytes, options) {
  return page.evaluate(async ([call, data, options]) => {
    try {
      await window.tavrix[call](testBytes.from(data), options);
      return null;
    } catch (e) {
      return e.message;
    }
  }, [call, base64(bytes), options]);
}

before(async () => {
  await startServer();
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true });
});

after(async () => {
  await browser?.close();
  server?.kill();
  fs.rmSync(work, { recursive: true, force: true });
});

// ---- The API ----

describe('window.tavrix.convert', () => {
  before(async () => {
    const ready = await openPage();
    console.log(`page ready ${ready.toFixed(0)} ms after navigation`);
  });

  const cases = [
    { what: 'the headline options', file: () => samples.chelsea, options: HEADLINE },
    { what: 'QFLI, pattern dither, relative colormap', file: () => samples.coffee,
      options: { mode: 'qfli', dither: 'pattern', colormap: 'relative' } },
    { what: 'random dither from a seed, hardware-true', file: () => samples.chelsea,
      options: { crop: '320x200-fit', dither: 'random', seed: 7, hardwareTrue: true, hdr: 'low' } },
    { what: 'transparency over black, unscaled', file: () => fixture('alpha.png', alphaFixture()),
      options: { crop: '327x207-crop', mode: 'dfli' } },
    { what: 'transparency over black, prescaled', file: () => fixture('alpha.png', alphaFixture()),
      options: { mode: 'normal', sharpen: 'low', oversaturate: 'mid' } },
    { what: 'a palette picture', file: () => fixture('palette.png', paletteFixture()),
      options: { crop: '327x207-fit', mode: 'qfli', colorRange: 'high' } },
    { what: 'grey with alpha', file: () => fixture('grey.png', greyAlphaFixture()), options: { mode: 'dfli' } },
    { what: 'the mix-aware dither', file: () => samples.chelsea, options: { crop: '327x207-crop', dither: 'mix-aware', sharpen: 'low' } },
    { what: 'the plain kernels', file: () => samples.coffee, options: { mode: 'qfli', dither: 'pattern', kernels: 'plain' } },
  ];
  for (const c of cases) {
    it(`gives tavrix-cli's bytes and pixels: ${c.what}`, async () => {
      const file = c.file();
      sameResult(await webConvert(fs.readFileSync(file), c.options), cliConvert(file, c.options), c.what);
    });
  }

  it('reports stages, rows and previews as the conversion goes', async () => {
    const seen = await page.evaluate(async (data) => {
      const seen = { stages: [], rows: [], previews: [] };
      let last;
      const { png } = await window.tavrix.convert(testBytes.from(data), { mode: 'dfli' }, (e) => {
        if (e.stage) seen.stages.push(e.stage);
        if (e.rows) seen.rows.push([e.rows, e.total]);
        if (e.preview) {
          seen.previews.push([e.preview.width, e.preview.height]);
          last = e.preview.data;
        }
      });
      seen.last = testBytes.to(last.filter((_, i) => i % 4 !== 3));
      seen.png = testBytes.to(png);
      return seen;
    }, base64(fs.readFileSync(samples.coffee)));
    assert.deepEqual(seen.stages, ['Converting to color profile.', 'Generating conversion buffers.', 'calculating cell pairs']);
    assert.deepEqual(seen.rows, Array.from({ length: 100 }, (_, k) => [k + 1, 100]));
    // The source, the candidates' preview, then one every 8 rows and the last.
    assert.ok(seen.previews.length >= 10, `${seen.previews.length} previews`);
    assert.deepEqual(seen.previews.at(-1), [320, 200]);
    // The last preview is the finished picture, the PNG's.
    assert.ok(Buffer.from(bytesOf(seen.last)).equals(Buffer.from(readPng(bytesOf(seen.png)).rgb)));
  });

  it("refuses a bad option with tavrix-cli's line", async () => {
    const picture = fs.readFileSync(samples.coffee);
    const input = fixture('pic.png', picture);
    const cases = [
      { options: { mode: 'bogus' }, cli: ['--mode', 'bogus'] },
      { options: { colorRange: 'maximum' }, cli: ['--color-range', 'maximum'] },
      { options: { dither: '' }, cli: ['--dither='] },
      { options: { seed: '12ab' }, cli: ['--seed', '12ab'] },
      { options: { seed: -1 }, cli: ['--seed=-1'] },
      { options: { seed: '' }, cli: ['--seed='] },
      { options: { kernels: 'quick' }, cli: ['--kernels', 'quick'] },
      { options: { frobnicate: 1 }, cli: ['--frobnicate', '1'] },
      // The first bad option is told, as on the command line.
      { options: { sharpen: 'max', mode: 'bogus' }, cli: ['--sharpen', 'max', '--mode', 'bogus'] },
    ];
    for (const c of cases)
      assert.equal(await webError('convert', picture, c.options), cliLine([...c.cli, input]), JSON.stringify(c.options));
    // Options of the command line that have no place in a browser.
    assert.equal(await webError('convert', picture, { png: 'a.png' }), '--png has no meaning in the browser');
    assert.equal(await webError('convert', picture, { background: 'white' }),
      '--background: the browser lays transparent parts over black only');
    assert.equal(await webError('convert', picture, { hardwareTrue: 'yes' }), "--hardware-true: 'yes' is not true or false");
  });

  it("refuses what is no picture with tavrix-cli's line", async () => {
    const cases = [
      { name: 'notes.txt', bytes: Buffer.from('Shopping list\n- coffee\n- milk\n') },
      { name: 'noise.bin', bytes: Uint8Array.from({ length: 600 }, (_, i) => (i * 151 + 7) & 255) },
      { name: 'nothing.png', bytes: new Uint8Array(0) },
    ];
    for (const c of cases) {
      fixture(c.name, c.bytes);
      assert.equal(await webError('convert', c.bytes, {}), cliLine(['-o', 'out', c.name], c.name), c.name);
    }
    // The browser's decoders give no reason of their own.
    const cut = fs.readFileSync(samples.coffee).subarray(0, 5000);
    assert.equal(await webError('convert', cut, {}), 'damaged or truncated picture data');
  });

  it('converts the same bytes the same way every time, also after a refusal', async () => {
    const bytes = fs.readFileSync(samples.chelsea);
    const options = { mode: 'normal', dither: 'random', seed: '18446744073709551615' };
    const first = await webConvert(bytes, options);
    assert.notEqual(await webError('convert', bytes, { mode: 'nope' }), null);
    sameResult(await webConvert(bytes, options), { prg: Buffer.from(first.prg), png: readPng(first.png) }, 'again');
    sameResult(first, cliConvert(samples.chelsea, options), 'the largest seed');
  });
});

describe('window.tavrix.decode', () => {
  it('shows a program tavrix wrote as tavrix-cli --decode does', async () => {
    for (const mode of ['normal', 'xs-dfli']) {
      const program = path.join(work, `${mode}.prg`);
      assert.equal(runCli(['--mode', mode, '--prg', program, samples.chelsea]).status, 0);
      assert.equal(runCli(['--decode', '--png', path.join(work, `${mode}-shown.png`), program]).status, 0);
      const bytes = fs.readFileSync(program);
      const result = await page.evaluate(async (data) => {
        const { png, prg, mode } = await window.tavrix.decode(testBytes.from(data));
        return { png: testBytes.to(png), prg: testBytes.to(prg), mode };
      }, base64(bytes));
      assert.equal(result.mode, mode);
      assert.ok(Buffer.from(bytesOf(result.prg)).equals(bytes));
      samePictures(readPng(bytesOf(result.png)), readPng(fs.readFileSync(path.join(work, `${mode}-shown.png`))), mode);
    }
  });

  it("refuses any other file with tavrix-cli's line", async () => {
    const program = fs.readFileSync(path.join(work, 'normal.prg'));
    const cases = [
      { name: 'basic.prg', bytes: BASIC_PROGRAM },
      { name: 'cut.prg', bytes: program.subarray(0, 9000) },
      { name: 'empty.prg', bytes: new Uint8Array(0) },
    ];
    for (const c of cases) {
      fixture(c.name, c.bytes);
      assert.equal(await webError('decode', c.bytes), cliLine(['--decode', '--png', 'x.png', c.name], c.name), c.name);
    }
  });
});

// ---- The page ----

async function waitForStatus(pattern) {
  await page.waitForFunction((source) => new RegExp(source).test(document.getElementById('status').textContent), pattern.source);
}

// Does `action`, then waits for the status line to match `pattern` anew.
async function afterDoing(action, pattern) {
  await page.evaluate(() => { document.getElementById('status').textContent = ''; });
  await action();
  await waitForStatus(pattern);
}

async function download(button) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  return { name: file.suggestedFilename(), bytes: fs.readFileSync(await file.path()) };
}

// The options the page's selectors show, as tavrix.convert takes them.
async function pageOptions() {
  return page.$$eval('#options select', (selects) => Object.fromEntries(
    selects.map((s) => [s.id.replace('option-', '').replace(/-(.)/g, (_, c) => c.toUpperCase()), s.value])));
}

async function downloads() {
  const png = await download('#save-png'), prg = await download('#save-prg');
  return { png: png.bytes, prg: prg.bytes, names: [png.name, prg.name] };
}

describe('the page', () => {
  before(async () => {
    await page.close();
    const ready = await openPage();
    console.log(`page ready ${ready.toFixed(0)} ms after navigation`);
  });

  it("offers the eight options with the window's items and tavrix-cli's values and defaults", async () => {
    const shown = await page.$$eval('#options select', (selects) =>
      selects.map((s) => ({ id: s.id, items: [...s.options].map((o) => o.text), values: [...s.options].map((o) => o.value), chosen: s.value })));
    const table = await page.evaluate(() => window.tavrix.options);
    const help = spawnSync(CLI, ['--help'], { encoding: 'utf8' }).stdout;
    const version = spawnSync(CLI, ['--version'], { encoding: 'utf8' }).stdout.trim();
    assert.equal(`tavrix ${await page.evaluate(() => window.tavrix.version)}`, version);
    assert.equal(shown.length, 8);
    shown.forEach((select, k) => {
      const option = table[k];
      assert.equal(select.id, `option-${option.name}`);
      assert.deepEqual(select.items, option.items);
      assert.equal(new Set(option.items).size, option.items.length);
      // The command line's own help names the same words and default.
      const line = help.match(new RegExp(`--${option.name} (\\S+)\\s+\\(default (\\S+)\\)`));
      assert.ok(line, `--help lacks --${option.name}`);
      assert.deepEqual(select.values, line[1].split('|'));
      assert.equal(select.chosen, line[2]);
    });
  });

  it('converts a chosen file, again when an option changes, and saves both files', async () => {
    await afterDoing(() => page.setInputFiles('#file', samples.coffee), /coffee\.png: converted/);
    let saved = await downloads();
    assert.deepEqual(saved.names, ['coffee-xs-dfli.png', 'coffee-xs-dfli.prg']);
    sameResult(saved, cliConvert(samples.coffee, {}), 'the defaults');
    assert.equal(await page.textContent('#load-line'), 'LOAD"COFFEE-XS-DFLI",8,1');

    await afterDoing(() => page.selectOption('#option-mode', 'normal'), /coffee\.png: converted/);
    saved = await downloads();
    assert.deepEqual(saved.names, ['coffee-normal.png', 'coffee-normal.prg']);
    sameResult(saved, cliConvert(samples.coffee, { mode: 'normal' }), 'after choosing Normal');
    if (SHOTS) {
      fs.mkdirSync(SHOTS, { recursive: true });
      await page.screenshot({ path: path.join(SHOTS, 'page.png') });
    }

    // Options changed while a conversion runs: what is shown and saved in the end follows
    // the last of them, never a conversion they overtook.
    await page.selectOption('#option-mode', 'qfli');
    await page.selectOption('#option-dither', 'pattern');
    await page.selectOption('#option-colormap', 'relative');
    await afterDoing(async () => {}, /coffee\.png: converted/);
    saved = await downloads();
    assert.deepEqual(saved.names, ['coffee-qfli.png', 'coffee-qfli.prg']);
    sameResult(saved, cliConvert(samples.coffee, { mode: 'qfli', dither: 'pattern', colormap: 'relative' }), 'after three changes');
  });

  it('converts a dropped and a pasted picture', async () => {
    const bytes = base64(fs.readFileSync(samples.chelsea));
    for (const how of ['drop', 'paste']) {
      await afterDoing(() => page.evaluate(([data, how]) => {
        const transfer = new DataTransfer();
        transfer.items.add(new File([testBytes.from(data)], `${how}.png`, { type: 'image/png' }));
        const event = how === 'drop' ? new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true })
                                     : new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true });
        document.dispatchEvent(event);
      }, [bytes, how]), new RegExp(`${how}\\.png: converted`));
      const saved = await downloads(), options = await pageOptions();
      assert.deepEqual(saved.names, [`${how}-${options.mode}.png`, `${how}-${options.mode}.prg`]);
      sameResult(saved, cliConvert(samples.chelsea, options), how);
    }
  });

  it('is worked by keyboard alone', async () => {
    await page.focus('#load');
    const order = ['load'];
    for (let k = 0; k < 10; k++) {
      await page.keyboard.press('Tab');
      order.push(await page.evaluate(() => document.activeElement.id));
    }
    assert.deepEqual(order, ['load', ...(await page.$$eval('#options select', (s) => s.map((e) => e.id))), 'save-png', 'save-prg']);
    // A selector changed by its arrow keys converts again.
    await page.selectOption('#option-dither', 'none');
    await afterDoing(async () => {}, /paste\.png: converted/);
    await page.focus('#option-dither');
    await afterDoing(() => page.keyboard.press('ArrowDown'), /paste\.png: converted/);
    assert.equal(await page.inputValue('#option-dither'), 'floyd-steinberg');
    const saved = await downloads();
    sameResult(saved, cliConvert(samples.chelsea, await pageOptions()), 'by keyboard');
    await page.focus('#option-dither');  // the downloads took the focus
    await afterDoing(() => page.keyboard.press('ArrowUp'), /paste\.png: converted/);
    assert.equal(await page.inputValue('#option-dither'), 'none');
  });

  it('shows a program tavrix wrote, and one line for any other', async () => {
    const cat = path.join(work, 'cat.prg'), shown = path.join(work, 'cat-shown.png');
    assert.equal(runCli(['--prg', cat, samples.chelsea]).status, 0);
    assert.equal(runCli(['--decode', '--png', shown, cat]).status, 0);
    await afterDoing(() => page.setInputFiles('#file', cat), /^cat\.prg: XS-DFLI \(8x2 colormap\), as the Plus\/4 shows it/);
    const saved = await downloads();
    assert.deepEqual(saved.names, ['cat.png', 'cat.prg']);
    assert.ok(saved.prg.equals(fs.readFileSync(cat)));
    samePictures(readPng(saved.png), readPng(fs.readFileSync(shown)), 'the program shown');

    fixture('basic.prg', BASIC_PROGRAM);
    await page.setInputFiles('#file', path.join(work, 'basic.prg'));
    await page.waitForFunction(() => document.getElementById('error').textContent.startsWith('basic.prg'));
    assert.equal(await page.textContent('#error'), `basic.prg: ${cliLine(['--decode', '--png', 'x.png', 'basic.prg'], 'basic.prg')}`);
    // The picture shown stays, and can still be saved.
    assert.equal((await download('#save-png')).name, 'cat.png');
  });

  it("tells a file it cannot read in one line, as tavrix-cli does", async () => {
    await page.setInputFiles('#file', fixture('notes.txt', 'Shopping list\n- coffee\n'));
    await page.waitForFunction(() => document.getElementById('error').textContent.startsWith('notes.txt'));
    assert.equal(await page.textContent('#error'), cliLine(['-o', 'out', 'notes.txt']));
  });

  it('fits a phone-sized screen', async () => {
    await page.setViewportSize({ width: 390, height: 844 });
    await afterDoing(() => page.setInputFiles('#file', samples.coffee), /coffee\.png: converted/);
    const widths = await page.evaluate(() => ({
      page: document.documentElement.scrollWidth,
      preview: document.getElementById('preview').getBoundingClientRect().width,
    }));
    assert.ok(widths.page <= 390, `the page is ${widths.page} pixels wide`);
    assert.ok(widths.preview >= 320, `the preview is ${widths.preview} pixels wide`);
    if (SHOTS) await page.screenshot({ path: path.join(SHOTS, 'phone.png'), fullPage: true });
    await page.setViewportSize({ width: 1280, height: 800 });
    // At 1280x800 the picture and every control are in view at once.
    const bottom = await page.evaluate(() => Math.max(...['preview', 'save-png', 'save-prg', 'load-line'].map(
      (id) => document.getElementById(id).getBoundingClientRect().bottom)));
    assert.ok(bottom <= 800, `controls reach down to ${bottom}`);
  });
});

// ---- Sizes and speed, beside the native program ----

describe('sizes and speed', () => {
  it('stays within the download sizes', () => {
    const wasm = fs.statSync(path.join(SITE, 'tavrix-core.wasm')).size;
    const total = [...fetched.values()].reduce((a, b) => a + b, 0);
    console.log(`tavrix-core.wasm ${wasm} bytes; the page fetched ${total} bytes in ${fetched.size} files: ${[...fetched.keys()].join(' ')}`);
    assert.ok(fetched.has('/tavrix-core.wasm') && fetched.has('/worker.js'));
    assert.ok(wasm <= 1 << 20, `the WebAssembly is ${wasm} bytes`);
    assert.ok(total <= 1.5 * (1 << 20), `the page fetched ${total} bytes`);
  });

  it('converts within the targets', async () => {
    const time = async (file, options) => {
      const runs = await page.evaluate(async ([data, options]) => {
        const bytes = testBytes.from(data), runs = [];
        for (let k = 0; k < 3; k++) {
          const start = performance.now();
          await window.tavrix.convert(bytes, options);
          runs.push(performance.now() - start);
        }
        return runs;
      }, [base64(fs.readFileSync(file)), options]);
      return Math.min(...runs);
    };
    const native = (options) => {
      const run = spawnSync(CLI, ['-v', '-f', ...cliArguments(options), '-o', path.join(work, 'native'), samples.coffee], { encoding: 'utf8' });
      return Number(run.stderr.match(/(\d+) ms/)[1]);
    };
    const headline = await time(samples.coffee, HEADLINE), normal = await time(samples.coffee, { mode: 'normal' });
    console.log(`in the page (best of 3, loading and PNG included): headline ${headline.toFixed(0)} ms, ` +
      `default Normal ${normal.toFixed(0)} ms; tavrix-cli -v: headline ${native(HEADLINE)} ms, Normal ${native({ mode: 'normal' })} ms`);
    // Twice the targets (1 s and 300 ms): a slower machine passes, a lost fast tier does not.
    assert.ok(headline <= 2000, `headline ${headline} ms`);
    assert.ok(normal <= 600, `Normal ${normal} ms`);
  });
});

// ---- Without the network ----

describe('without the network', () => {
  let context, offline, site, local, at;
  const own = (url) => url.startsWith(at + '/') || url.startsWith('blob:') || url.startsWith('data:');

  before(async () => {
    // A copy of the site, which a new version is published into, on a server of its own.
    site = fs.mkdtempSync(path.join(work, 'site-'));
    fs.cpSync(SITE, site, { recursive: true });
    local = await serve(site);
    at = `http://127.0.0.1:${local.port}`;
    // A profile of its own, with no service worker yet; not an incognito one (as a new
    // context is), where a page cannot be installed.
    context = await chromium.launchPersistentContext(fs.mkdtempSync(path.join(work, 'profile-')), {
      executablePath: CHROMIUM, headless: true,
    });
    // Requests of the page, its worker and its service worker: none may leave the origin.
    context.on('request', (request) => {
      if (!own(request.url())) problems.push(`request to ${request.url()}`);
    });
    offline = context.pages()[0] ?? await context.newPage();
    offline.on('console', (message) => {
      if (message.type() === 'error') problems.push(`console error (offline page): ${message.text()}`);
    });
    offline.on('pageerror', (error) => problems.push(`page error (offline page): ${error.message}`));
    await offline.addInitScript(pageHelpers);
  });

  after(async () => {
    await context?.close();
    if (local && local.process.exitCode === null && local.process.signalCode === null) await stop(local.process);
  });

  // What the service worker keeps: the names of the caches and the paths in them.
  const kept = () => offline.evaluate(async () => {
    const names = await caches.keys();
    const paths = [];
    for (const name of names) for (const request of await (await caches.open(name)).keys()) paths.push(new URL(request.url).pathname);
    return { names, paths: paths.sort() };
  });

  async function openedAndReady(how) {
    await how();
    await offline.evaluate(() => window.tavrix.ready);
  }

  async function convertsAsTheCli(what) {
    const bytes = fs.readFileSync(samples.coffee);
    const result = await offline.evaluate(async ([data, options]) => {
      const { png, prg } = await window.tavrix.convert(testBytes.from(data), options);
      return { png: testBytes.to(png), prg: testBytes.to(prg) };
    }, [base64(bytes), HEADLINE]);
    sameResult({ png: bytesOf(result.png), prg: bytesOf(result.prg) }, cliConvert(samples.coffee, HEADLINE), what);
  }

  it('opens and converts once visited, with the server gone', async () => {
    await openedAndReady(() => offline.goto(at + '/'));
    await offline.evaluate(() => navigator.serviceWorker.ready);
    // Every file of the page is kept, in one cache, the service worker itself aside.
    const files = fs.readdirSync(SITE).filter((f) => f !== 'sw.js').map((f) => `/${f}`);
    const { names, paths } = await kept();
    assert.equal(names.length, 1, names.join(' '));
    assert.deepEqual(paths, ['/', ...files].sort());
    // A phone can add it to its home screen: Chromium finds nothing missing for that.
    const cdp = await context.newCDPSession(offline);
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
    const { errors } = await cdp.send('Page.getAppManifest');
    assert.deepEqual(errors, []);

    await stop(local.process);
    await openedAndReady(() => offline.reload());
    assert.equal(await offline.title(), 'tavrix: pictures for the Commodore Plus/4');
    await convertsAsTheCli('without the network');
  });

  it('takes a new version on the next reload after it is published', async () => {
    // A new build: another page, and a service worker naming another hash, as the build writes it.
    const index = path.join(site, 'index.html'), worker = path.join(site, 'sw.js');
    fs.writeFileSync(index, fs.readFileSync(index, 'utf8').replace('<title>', '<meta name="build" content="new">\n<title>'));
    const script = fs.readFileSync(worker, 'utf8');
    const build = script.match(/const BUILD = '([0-9a-f]+)'/)[1];
    fs.writeFileSync(worker, script.replace(`'${build}'`, `'${'0'.repeat(build.length)}'`));
    local = await serve(site, local.port);  // the same origin, so the same service worker

    const published = () => offline.evaluate(() => document.querySelector('meta[name=build]')?.content ?? 'old');
    await openedAndReady(() => offline.reload());
    assert.equal(await published(), 'new');
    // Meanwhile the browser has found the new service worker, which keeps the new build
    // whole and then drops the old one.
    const newCache = `tavrix-${'0'.repeat(build.length)}`;
    for (const start = Date.now(); ; await new Promise((resolve) => setTimeout(resolve, 250))) {
      const { names } = await kept();
      if (names.length === 1 && names[0] === newCache) break;
      assert.ok(Date.now() - start < 30000, `the caches are still ${names.join(' ')} after 30 s`);
    }

    await stop(local.process);
    await openedAndReady(() => offline.reload());
    assert.equal(await published(), 'new');
    await convertsAsTheCli('the new version without the network');
  });
});

describe('the whole run', () => {
  it('logged no error and fetched nothing but the page\'s own files', () => {
    assert.deepEqual(problems, []);
  });
});
