// The editor's service worker: keeps the built files of one build so that the
// editor opens while the server cannot be reached. The build writes the file
// list and a version into this file, so a new build is a new worker: it is
// installed in the background, takes over at once and removes the old cache.
// The file API is never cached (documents are kept by the page itself).
const files = self.__BUILD_FILES__;
const version = self.__BUILD_VERSION__;
const prefix = 'inkrove-build-';
const cacheName = prefix + version;
const scope = new URL(self.registration.scope);
const apiPath = new URL('api/', scope).pathname;
const shell = new URL('./', scope).href;

self.addEventListener('install', (event) => {
  // The file API goes straight to the network, without waking this worker for
  // each request (a search index build reads thousands of documents).
  if (event.addRoutes && typeof URLPattern === 'function') {
    event.waitUntil(
      event.addRoutes([{ condition: { urlPattern: new URLPattern({ pathname: apiPath + '*' }) }, source: 'network' }]).catch(() => {}),
    );
  }
  event.waitUntil(
    caches
      .open(cacheName)
      .then((cache) => cache.addAll([shell, ...files.map((f) => new URL(f, scope).href)]))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) => Promise.all(names.filter((n) => n.startsWith(prefix) && n !== cacheName).map((n) => caches.delete(n))))
      .then(() => self.clients.claim()),
  );
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== scope.origin || url.pathname.startsWith(apiPath)) return;
  if (request.mode === 'navigate') {
    // The page itself: the server's when it answers (a new build shows at once), else the kept one.
    event.respondWith(
      fetch(request).catch(async () => (await caches.match(shell, { cacheName })) ?? Response.error()),
    );
    return;
  }
  // Built files have content hashes in their names: the kept copy is the right one.
  event.respondWith(caches.match(request, { cacheName }).then((hit) => hit ?? fetch(request)));
});
