// The cluster's S3-compatible object server: s3rver on loopback with one bucket,
// logging every request (method, host, length, address with its query, status) as one
// JSON line, so the cluster suite can check each presigned address it served.
//   node s3-server.js DATA_DIR BUCKET PORT REQUEST_LOG
// PORT 0 takes a free port. Prints "listening PORT" once it serves.
'use strict';
const fs = require('fs');
const S3rver = require('s3rver');

const [directory, bucket, port, requestLog] = process.argv.slice(2);
const log = fs.createWriteStream(requestLog, { flags: 'a' });
const server = new S3rver({
  directory,
  address: '127.0.0.1',
  port: Number(port),
  silent: true,
  vhostBuckets: false,
  configureBuckets: [{ name: bucket, configs: [] }],
});
server.middleware.unshift(async (ctx, next) => {
  try {
    await next();
  } finally {
    log.write(JSON.stringify({ method: ctx.method, host: ctx.get('host'), length: ctx.get('content-length'),
      url: ctx.originalUrl, status: ctx.status }) + '\n');
  }
});
server.run().then(({ port: listening }) => {
  console.log(`listening ${listening}`);
});
const stop = () => server.close().finally(() => log.end(() => process.exit(0)));
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
