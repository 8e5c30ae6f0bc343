// The change-log folders of the show server (shows/<identifier>/logs/), for
// nginx's js module: a PUT replaces a file only under the condition it
// carries, and the index of versions is served with a strong ETag, the
// SHA-256 of its bytes.
//
// A PUT is checked and written in one synchronous call: with nginx's single
// worker process no other request runs between the check and the rename, so
// two PUTs that race never both pass the check. nginx has read the whole
// body into memory before the call (client_body_buffer_size above
// client_max_body_size).
//   "If-None-Match: *"  the file must not exist;
//   "If-Match: <etag>"  the file must exist with that ETag ("*": exist);
// otherwise 412 and the file stays as it is. 201 when created, 204 when
// replaced. A GET or HEAD of any other file is served by nginx as a file.

import fs from 'fs';
import crypto from 'crypto';

function etagOf(bytes) {
  return '"' + crypto.createHash('sha256').update(bytes).digest('hex') + '"';
}

function readOrNull(path) {
  try {
    return fs.readFileSync(path);
  } catch (e) {
    if (e.code === 'ENOENT') return null;
    throw e;
  }
}

// Strong comparison against a list of entity tags or "*".
function ifMatchHolds(header, current) {
  if (current === null) return false;
  if (header.trim() === '*') return true;
  const tag = etagOf(current);
  return header.split(',').some((candidate) => candidate.trim() === tag);
}

function put(r, path) {
  const current = readOrNull(path);
  const ifNoneMatch = r.headersIn['If-None-Match'];
  const ifMatch = r.headersIn['If-Match'];
  if ((ifNoneMatch !== undefined && ifNoneMatch.trim() === '*' && current !== null) ||
      (ifMatch !== undefined && !ifMatchHolds(ifMatch, current))) {
    r.return(412);
    return;
  }
  const body = r.requestBuffer;
  if (body === undefined) {
    r.error('the body of a PUT to ' + path + ' was not kept in memory');
    r.return(500);
    return;
  }
  const slash = path.lastIndexOf('/');
  const temp = path.substring(0, slash + 1) + '.put-' + path.substring(slash + 1);
  fs.mkdirSync(path.substring(0, slash), {recursive: true});
  try {
    // An empty body's buffer cannot be written as a buffer.
    fs.writeFileSync(temp, body.length === 0 ? '' : body);
    fs.renameSync(temp, path);
  } catch (e) {
    try {
      fs.unlinkSync(temp);
    } catch (ignored) {
    }
    throw e;
  }
  r.return(current === null ? 201 : 204);
}

function serveIndex(r, path) {
  const current = readOrNull(path);
  if (current === null) {
    r.return(404);
    return;
  }
  r.headersOut['ETag'] = etagOf(current);
  r.headersOut['Content-Type'] = 'application/json';
  r.return(200, current);
}

function serve(r) {
  const path = r.variables.request_filename;
  try {
    if (r.method === 'PUT') {
      put(r, path);
    } else if ((r.method === 'GET' || r.method === 'HEAD') && path.endsWith('/index.json')) {
      serveIndex(r, path);
    } else {
      r.internalRedirect('@show_server_file');
    }
  } catch (e) {
    r.error(r.method + ' ' + path + ': ' + e);
    r.return(500);
  }
}

export default {serve};
