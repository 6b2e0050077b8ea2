import { test } from 'node:test';
import assert from 'node:assert/strict';
import { INITIALIZE_PARAMS, frame, uriOf, withServer } from './client.mjs';
import { D } from './documents.mjs';

const uri = uriOf('пример.код');
const INTEGER_HOVER = {
  contents: { kind: 'markdown', value: '**целое**\n\n64-битное знаковое целое число\n\nто же самое, что целое64' },
};
const refusal = (promise) => promise.then((r) => assert.fail(`answered ${JSON.stringify(r)}`), (e) => e);

const BAD_PARAMS = [
  ['textDocument is a number', { textDocument: 5, position: { line: 1, character: 6 } }],
  ['uri is a number', { textDocument: { uri: 5 }, position: { line: 1, character: 6 } }],
  ['line is text', { textDocument: { uri }, position: { line: '1', character: 6 } }],
  ['no position', { textDocument: { uri } }],
];

test('ill-typed params are refused with -32602, and the server goes on', () =>
  withServer({}, async (srv) => {
    await srv.initialize();
    await srv.open(uri, D);
    for (const method of ['textDocument/hover', 'textDocument/definition', 'textDocument/completion']) {
      for (const [what, params] of BAD_PARAMS) {
        assert.equal((await refusal(srv.request(method, params))).code, -32602, `${method}: ${what}`);
      }
    }
    const good = { textDocument: { uri }, position: { line: 1, character: 6 } };
    assert.deepEqual(await srv.request('textDocument/hover', good), INTEGER_HOVER);
    await srv.shutdown();
  }));

const NOT_JSON = ['{"jsonrpc":', 'не json'];

test('a body that is not JSON gets -32700 with id null, and the server goes on', () =>
  withServer({ connect: false }, async (srv) => {
    srv.writeRaw(Buffer.concat([frame({ jsonrpc: '2.0', id: 1, method: 'initialize', params: INITIALIZE_PARAMS }),
      frame({ jsonrpc: '2.0', method: 'initialized', params: {} })]));
    await srv.response(1);
    for (const body of NOT_JSON) {
      const mark = srv.frames.length;
      srv.writeRaw(frame(body));
      const { msg } = await srv.waitFor((m) => 'error' in m, { after: mark, what: `the error for ${body}` });
      assert.equal(msg.id, null, body);
      assert.equal(msg.error.code, -32700, body);
    }
    assert.equal(await srv.request('textDocument/hover', { textDocument: { uri }, position: { line: 0, character: 0 } }), null);
    await srv.shutdown();
  }));

test('a document address that is not a URL ends the server with an error', () =>
  withServer({}, async (srv) => {
    await srv.initialize();
    await srv.open('not a url', D);
    assert.deepEqual(await srv.exited(), { code: 1, signal: null });
    assert.match(srv.stderr, /^Error: /m);
  }));

test('an answer handed over before a fatal error still reaches the client', () =>
  withServer({ connect: false }, async (srv) => {
    srv.writeRaw(Buffer.concat([frame({ jsonrpc: '2.0', id: 7, method: 'textDocument/hover', params: {} }),
      frame({ jsonrpc: '2.0', method: 'exit' })]));
    assert.deepEqual(await srv.exited(), { code: 1, signal: null });
    const { msg } = await srv.waitFor((m) => m.id === 7, { what: 'the -32002 answer' });
    assert.equal(msg.error.code, -32002);
    assert.match(srv.stderr, /^Error: expected initialize request, got notification "exit"$/m);
  }));
