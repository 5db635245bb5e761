// Runs the S3-compatible test server on 127.0.0.1 from its state folder.
// Usage: node run.js STATE_DIR MODULE_DIR
// Listens on a port the system picks and writes it to STATE_DIR/port once the
// server accepts connections. Every request is appended to
// STATE_DIR/requests.log as "METHOD URL CONTENT-LENGTH" (tests count the
// requests a client sent; bodies are never logged).
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');

const [state, modules] = process.argv.slice(2);
const S3rver = require(path.join(modules, 'node_modules', '@20minutes', 's3rver'));
const FilesystemStore = require(path.join(modules, 'node_modules', '@20minutes', 's3rver', 'lib', 'stores', 'filesystem'));

// After each delete the store removes the folders it left empty; the deletes
// of one batch run at once, so two that empty the same folder race on it and
// the loser answers 500. Deletes run one after another instead.
const deleteObject = FilesystemStore.prototype.deleteObject;
let deletes = Promise.resolve();
FilesystemStore.prototype.deleteObject = function (...args) {
  const run = deletes.then(() => deleteObject.apply(this, args));
  deletes = run.catch(() => {});
  return run;
};

const buckets = ['vorel-test', 'vorel-deletes', 'vorel-bench'];
const server = new S3rver({
  silent: true,
  directory: path.join(state, 'data'),
  configureBuckets: buckets.map((name) => ({ name })),
  vhostBuckets: false,
});
const log = fs.openSync(path.join(state, 'requests.log'), 'a');
const handle = server.callback();

server.configureBuckets().then(() => {
  const httpServer = http.createServer((request, response) => {
    fs.writeSync(log, `${request.method} ${request.url} ${request.headers['content-length'] || '-'}\n`);
    handle(request, response);
  });
  httpServer.keepAliveTimeout = 60000;
  httpServer.listen(0, '127.0.0.1', () => {
    const port = httpServer.address().port;
    fs.writeFileSync(path.join(state, 'port.tmp'), String(port));
    fs.renameSync(path.join(state, 'port.tmp'), path.join(state, 'port'));
  });
});

for (const signal of ['SIGTERM', 'SIGINT']) process.on(signal, () => process.exit(0));
