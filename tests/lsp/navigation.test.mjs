import { test } from 'node:test';
import assert from 'node:assert/strict';
import { CompletionItemKind } from 'vscode-languageserver-protocol/node';
import { uriOf, withServer } from './client.mjs';
import { D, range } from './documents.mjs';

const uri = uriOf('пример.код');
const closed = uriOf('закрытый.код');
const at = (u, line, character) => ({ textDocument: { uri: u }, position: { line, character } });
const markdown = (value) => ({ contents: { kind: 'markdown', value } });
const code = (signature) => markdown('```\n' + signature + '\n```');

const INTEGER = markdown('**целое**\n\n64-битное знаковое целое число\n\nто же самое, что целое64');
const STATIC_ITEMS = 116;

// [what, line, character, answer]; first, middle and last characters of a word alike.
const HOVERS = [
  ['целое in a field', 1, 6, INTEGER],
  ['целое in a parameter, first character', 13, 16, INTEGER],
  ['a function at its call, first character', 19, 12, code('функция сложить(целое а, целое б): целое')],
  ['a function at its call, last character', 19, 18, code('функция сложить(целое а, целое б): целое')],
  ['a method at its call', 20, 14, code('Точка.сдвинуть(целое д): целое')],
  ['a method at its call, middle', 20, 18, code('Точка.сдвинуть(целое д): целое')],
];

const DEFINITIONS = [
  ['a function', 19, 15, { uri, range: range(13, 0, 13, 0) }],
  ['a method', 20, 16, { uri, range: range(3, 4, 3, 4) }],
  ['an enum', 8, 13, null],
];

// What D adds after the static items, in this order.
const D_ITEMS = [
  { label: 'Точка', kind: CompletionItemKind.Struct, detail: 'структура (2 полей)' },
  { label: 'Цвет', kind: CompletionItemKind.Enum },
  { label: 'Цвет.Красный', kind: CompletionItemKind.EnumMember },
  { label: 'Цвет.Синий', kind: CompletionItemKind.EnumMember },
  { label: 'сложить', kind: CompletionItemKind.Function, detail: 'функция(целое а, целое б): целое' },
  { label: 'главная', kind: CompletionItemKind.Function, detail: 'функция()' },
];
const picked = (item, like) => Object.fromEntries(Object.keys(like).map((k) => [k, item[k]]));

async function withD(body) {
  return withServer({}, async (srv) => {
    await srv.initialize();
    assert.deepEqual(await srv.published(() => srv.open(uri, D)), [{ uri, diagnostics: [] }]);
    await body(srv);
    await srv.shutdown();
  });
}

test('hover', () =>
  withD(async (srv) => {
    for (const [what, line, character, answer] of HOVERS) {
      assert.deepEqual(await srv.request('textDocument/hover', at(uri, line, character)), answer, what);
    }
  }));

test('definition', () =>
  withD(async (srv) => {
    for (const [what, line, character, answer] of DEFINITIONS) {
      assert.deepEqual(await srv.request('textDocument/definition', at(uri, line, character)), answer, what);
    }
  }));

test('completion: the static items, then the document names', () =>
  withD(async (srv) => {
    const items = await srv.request('textDocument/completion', at(uri, 20, 4));
    assert.ok(Array.isArray(items), 'a bare array, not a CompletionList');
    assert.equal(items.length, STATIC_ITEMS + D_ITEMS.length);
    for (const item of items) {
      assert.equal(typeof item.label, 'string');
      assert.equal(typeof item.kind, 'number');
    }
    assert.deepEqual(items.slice(STATIC_ITEMS).map((item, i) => picked(item, D_ITEMS[i])), D_ITEMS);
    const unopened = await srv.request('textDocument/completion', at(closed, 0, 0));
    assert.deepEqual(unopened, items.slice(0, STATIC_ITEMS));
  }));

test('a document not open: no hover, no definition, only the static completion items', () =>
  withServer({}, async (srv) => {
    await srv.initialize();
    assert.equal(await srv.request('textDocument/hover', at(closed, 1, 6)), null);
    assert.equal(await srv.request('textDocument/definition', at(closed, 19, 15)), null);
    assert.equal((await srv.request('textDocument/completion', at(closed, 0, 0))).length, STATIC_ITEMS);
    await srv.shutdown();
  }));

test('a closed document is forgotten', () =>
  withD(async (srv) => {
    await srv.published(() => srv.notify('textDocument/didClose', { textDocument: { uri } }));
    assert.equal(await srv.request('textDocument/hover', at(uri, 1, 6)), null);
    assert.equal(await srv.request('textDocument/definition', at(uri, 19, 15)), null);
    assert.equal((await srv.request('textDocument/completion', at(uri, 20, 4))).length, STATIC_ITEMS);
  }));

test('references are not offered: null', () =>
  withD(async (srv) => {
    const params = { ...at(uri, 19, 15), context: { includeDeclaration: true } };
    assert.equal(await srv.request('textDocument/references', params), null);
  }));
