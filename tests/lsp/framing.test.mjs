import { test } from 'node:test';
import assert from 'node:assert/strict';
import { INITIALIZE_PARAMS, frame, uriOf, withServer } from './client.mjs';
import { EMOJI, EMOJI_ERROR } from './documents.mjs';

const uri = uriOf('пример.код');
const request = (id, method, params) => ({ jsonrpc: '2.0', id, method, params });
const notification = (method, params) => ({ jsonrpc: '2.0', method, params });
const initialize = request(1, 'initialize', INITIALIZE_PARAMS);
const initialized = notification('initialized', {});
const openEmoji = notification('textDocument/didOpen', { textDocument: { uri, languageId: 'lirna', version: 1, text: EMOJI } });
// Cyrillic in every body, so a length counted in characters instead of bytes goes wrong.
const hover = (id) => request(id, 'textDocument/hover', { textDocument: { uri: uriOf('нет.код') }, position: { line: 0, character: 0 } });
const isPublication = (m) => m.method === 'textDocument/publishDiagnostics';

async function initializeRaw(srv) {
  srv.writeRaw(Buffer.concat([frame(initialize), frame(initialized)]));
  assert.ok((await srv.response(1)).msg.result.capabilities);
}

test('several messages in one write are all handled, in order', () =>
  withServer({ connect: false }, async (srv) => {
    srv.writeRaw(Buffer.concat([initialize, initialized, openEmoji, hover(2)].map((m) => frame(m))));
    assert.ok((await srv.response(1)).msg.result.capabilities);
    const published = await srv.waitFor(isPublication);
    assert.deepEqual(published.msg.params, { uri, diagnostics: [EMOJI_ERROR] });
    const answered = await srv.response(2);
    assert.equal(answered.msg.result, null);
    assert.ok(published.index < answered.index);
    await srv.shutdown();
  }));

test('a message split across writes, also inside multi-byte characters', () =>
  withServer({ connect: false }, async (srv) => {
    await initializeRaw(srv);
    const bytes = frame(openEmoji);
    const body = bytes.indexOf('\r\n\r\n') + 4;
    const cyrillic = bytes.indexOf(Buffer.from('ф'), body); // two bytes
    const emoji = bytes.indexOf(Buffer.from('😀'), body); // four bytes
    assert.ok(body < cyrillic && cyrillic < emoji);
    const cuts = [3, body - 3, body - 1, cyrillic + 1, emoji + 1, emoji + 3, bytes.length - 1];
    const pieces = [0, ...cuts].map((from, i) => bytes.subarray(from, cuts[i] ?? bytes.length));
    await srv.writePieces(pieces);
    const published = await srv.waitFor(isPublication);
    assert.deepEqual(published.msg.params, { uri, diagnostics: [EMOJI_ERROR] });
    await srv.shutdown();
  }));

const HEADERS = [
  ['Content-Type after Content-Length', (n) => [`Content-Length: ${n}`, 'Content-Type: application/vscode-jsonrpc; charset=utf-8']],
  ['Content-Type first', (n) => ['Content-Type: application/vscode-jsonrpc; charset=utf-8', `Content-Length: ${n}`]],
  ['lower-case name', (n) => [`content-length: ${n}`]],
  ['upper-case name', (n) => [`CONTENT-LENGTH: ${n}`]],
];

test('header variants are accepted', () =>
  withServer({ connect: false }, async (srv) => {
    await initializeRaw(srv);
    for (const [i, [what, headers]] of HEADERS.entries()) {
      const body = JSON.stringify(hover(10 + i));
      srv.writeRaw(frame(body, headers(Buffer.byteLength(body))));
      assert.equal((await srv.response(10 + i, { what: `the answer with ${what}` })).msg.result, null, what);
    }
    await srv.shutdown();
  }));

test('an impossible Content-Length ends the server at once with an error', () =>
  withServer({ connect: false }, async (srv) => {
    await initializeRaw(srv);
    srv.writeRaw('Content-Length: 1000000000000\r\n\r\n{"jsonrpc":"2.0"');
    // stdin stays open: the server must not wait for the rest
    assert.deepEqual(await srv.exited(5000), { code: 1, signal: null });
    assert.match(srv.stderr, /^Error: /m);
  }));

test('a 10 MB document is diagnosed', () =>
  withServer({}, async (srv) => {
    await srv.initialize();
    const parts = [];
    for (let n = 0, size = 0; size < 10 * 1024 * 1024; n++) {
      const part = `функция ф_${n}()\nконец\n`;
      parts.push(part);
      size += Buffer.byteLength(part);
    }
    const published = await srv.published(() => srv.open(uri, parts.join('')), 60_000);
    assert.deepEqual(published, [{ uri, diagnostics: [] }]);
    await srv.shutdown();
  }));
