// Checks every presigned address that the object server was asked for against an
// independent SigV4 signer (the AWS SDK's), since the object server itself does
// not verify V4 query signatures.
//   node presigned-check.js REQUEST_LOG ACCESS_KEY SECRET_KEY REGION
// REQUEST_LOG holds one JSON line per request: method, host, length, url. Prints one line
// per address that does not match and, last, "checked N, mismatched M"; exits 1
// when any mismatched.
'use strict';
const fs = require('fs');
const { SignatureV4 } = require('@smithy/signature-v4');
const { Sha256 } = require('@aws-crypto/sha256-js');

const [requestLog, accessKeyId, secretAccessKey, region] = process.argv.slice(2);
const signer = new SignatureV4({
  credentials: { accessKeyId, secretAccessKey },
  region,
  service: 's3',
  sha256: Sha256,
  uriEscapePath: false, // S3 signs the path as sent
});
const addedBySigner = new Set(['X-Amz-Algorithm', 'X-Amz-Credential', 'X-Amz-Date', 'X-Amz-Expires',
  'X-Amz-SignedHeaders', 'X-Amz-Signature']);
const unsignedPayload = new Set(['x-amz-content-sha256']);

function signingDate(amzDate) {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(amzDate || '');
  if (!m) return null;
  return new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]));
}

async function expectedSignature({ method, host, length, url }) {
  const address = new URL(url, `http://${host}`);
  const given = Object.fromEntries(address.searchParams);
  const date = signingDate(given['X-Amz-Date']);
  if (!date) return null;
  const query = {};
  for (const [name, value] of Object.entries(given)) if (!addedBySigner.has(name)) query[name] = value;
  // An upload address signs the length the body must have.
  const headers = { host, 'x-amz-content-sha256': 'UNSIGNED-PAYLOAD' };
  if ((given['X-Amz-SignedHeaders'] || '').split(';').includes('content-length')) headers['content-length'] = length;
  const presigned = await signer.presign(
    { method, protocol: 'http:', hostname: address.hostname, port: Number(address.port) || undefined,
      path: address.pathname, query, headers },
    { signingDate: date, expiresIn: Number(given['X-Amz-Expires']),
      unhoistableHeaders: unsignedPayload, unsignableHeaders: unsignedPayload });
  const same = (name) => presigned.query[name] === given[name];
  return same('X-Amz-Credential') && same('X-Amz-SignedHeaders') && same('X-Amz-Signature');
}

(async () => {
  let checked = 0;
  let mismatched = 0;
  const lines = fs.readFileSync(requestLog, 'utf8').split('\n').filter(Boolean);
  for (const line of lines) {
    const request = JSON.parse(line);
    if (!request.url.includes('X-Amz-Signature=')) continue;
    checked += 1;
    if (!(await expectedSignature(request))) {
      mismatched += 1;
      console.log(`mismatch: ${request.method} ${request.url.split('?')[0]}`);
    }
  }
  console.log(`checked ${checked}, mismatched ${mismatched}`);
  process.exit(mismatched === 0 ? 0 : 1);
})();
