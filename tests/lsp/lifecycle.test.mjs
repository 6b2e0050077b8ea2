import { test } from 'node:test';
import assert from 'node:assert/strict';
import { INITIALIZE_PARAMS, rawMember, uriOf, withServer } from './client.mjs';

const CAPABILITIES = '{"capabilities":{"textDocumentSync":1,"hoverProvider":true,"completionProvider":{},"definitionProvider":true}}';

test('initialize answers with exactly the capabilities', () =>
  withServer({}, async (srv) => {
    assert.deepEqual(await srv.initialize(), JSON.parse(CAPABILITIES));
    const answer = srv.frames.find((f) => f.msg.id !== undefined && 'result' in f.msg);
    assert.equal(rawMember(answer.body, 'result'), CAPABILITIES);
    await srv.shutdown();
  }));

test('a request before initialize is refused, and initialize still works after it', () =>
  withServer({}, async (srv) => {
    const hover = { textDocument: { uri: uriOf('пример.код') }, position: { line: 0, character: 0 } };
    const refused = await srv.request('textDocument/hover', hover).then(
      () => assert.fail('answered before initialize'),
      (e) => e,
    );
    assert.equal(refused.code, -32002);
    assert.match(refused.message, /^expected initialize request, got /);
    assert.deepEqual(await srv.initialize(), JSON.parse(CAPABILITIES));
    await srv.shutdown();
  }));

test('shutdown answers null, then exit ends with code 0', () =>
  withServer({}, async (srv) => {
    await srv.initialize();
    await srv.shutdown(); // checks the null answer and the exit code
  }));

test('end of input after initialization ends with code 0', () =>
  withServer({}, async (srv) => {
    await srv.initialize();
    srv.proc.stdin.end();
    assert.deepEqual(await srv.exited(), { code: 0, signal: null });
    srv.assertCleanOutput();
    assert.equal(srv.stderr, '');
  }));
