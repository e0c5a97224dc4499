// The service worker: once the page has been visited, it opens and converts without the
// network, and a new version is taken on the next reload after it is published.
//
// Every request for one of the page's own files goes to the network first (revalidated, so a
// server's new files are taken at once), and only when the network fails is the file taken
// from the cache. The cache is written whole, never file by file: the build writes the
// files' list and a hash of their bytes into this script (web/service_worker.cmake), so a
// new build is a new script, which the browser notices on the next visit; it installs by
// fetching every file into a cache of its own hash, and once that has succeeded replaces the
// caches of older builds. The offline page is thus always one build's files, never a mixture
// of two, which the core's script and its WebAssembly could not survive.
const BUILD = '@BUILD@';
const FILES = [@FILES@];
const CACHE = `tavrix-${BUILD}`;

const own = new Set(FILES.map((file) => new URL(file, self.registration.scope).href));

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(CACHE);
    // Revalidated, so that no file of an older build comes from the HTTP cache.
    await cache.addAll(FILES.map((file) => new Request(file, { cache: 'no-cache' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys())
      if (name.startsWith('tavrix-') && name !== CACHE) await caches.delete(name);
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  url.search = '';
  if (request.method !== 'GET' || !own.has(url.href)) return;  // anything else as if no worker were here
  event.respondWith((async () => {
    try {
      return await fetch(url.href, { cache: 'no-cache', credentials: 'same-origin' });
    } catch (offline) {
      const cached = await caches.match(url.href, { cacheName: CACHE });
      if (cached) return cached;
      throw offline;
    }
  })());
});
