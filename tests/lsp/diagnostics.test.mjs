import { test } from 'node:test';
import assert from 'node:assert/strict';
import { URI } from 'vscode-uri';
import { uriOf, withServer } from './client.mjs';
import { CLEAN_CASES, EMOJI, EMOJI_ERROR, EMOJI_FIXED, ERROR_CASES, TYPE_ERROR, TYPE_ERROR_ERROR, WITH_IMPORT } from './documents.mjs';

const uri = uriOf('пример.код');

for (const { name, text, diagnostic } of ERROR_CASES) {
  test(`one error: ${name}`, () =>
    withServer({}, async (srv) => {
      await srv.initialize();
      assert.deepEqual(await srv.published(() => srv.open(uri, text)), [{ uri, diagnostics: [diagnostic] }]);
      await srv.shutdown();
    }));
}

for (const { name, text } of CLEAN_CASES) {
  test(`no errors: ${name}`, () =>
    withServer({}, async (srv) => {
      await srv.initialize();
      assert.deepEqual(await srv.published(() => srv.open(uri, text)), [{ uri, diagnostics: [] }]);
      await srv.shutdown();
    }));
}

// The address comes back as sent, not decoded and encoded anew.
test('the published address is the one sent', () =>
  withServer({}, async (srv) => {
    await srv.initialize();
    const sent = [
      URI.file('/проекты/пример.код').toString(),
      'file:///%d0%bf%d1%80%d0%be%d0%b5%d0%ba%d1%82%d1%8b/%d0%bf%d1%80%d0%b8%d0%bc%d0%b5%d1%80.%d0%ba%d0%be%d0%b4',
    ];
    assert.match(sent[0], /%D0%BF/); // vscode-uri does encode the Cyrillic
    for (const address of sent) {
      const [published] = await srv.published(() => srv.open(address, EMOJI));
      assert.equal(published.uri, address);
    }
    await srv.shutdown();
  }));

const NOTHING = [];
const clean = (u = uri) => [{ uri: u, diagnostics: [] }];
const failing = (diagnostic) => [{ uri, diagnostics: [diagnostic] }];
const other = uriOf('другой.код');

// One document through its life; each step states exactly what gets published.
const LIFE = [
  ['open with an error', (s) => s.open(uri, EMOJI), failing(EMOJI_ERROR)],
  ['change dropping the error', (s) => s.change(uri, 2, EMOJI_FIXED), clean()],
  ['change to a type error after an import', (s) => s.change(uri, 3, WITH_IMPORT), clean()],
  ['two changes, broken then good: the second counts', (s) => s.change(uri, 4, EMOJI, EMOJI_FIXED), clean()],
  ['two changes, good then broken: the second counts', (s) => s.change(uri, 5, EMOJI_FIXED, EMOJI), failing(EMOJI_ERROR)],
  ['a change without content changes', (s) => s.change(uri, 6), NOTHING],
  ['open again replaces the text', (s) => s.open(uri, TYPE_ERROR, 7), failing(TYPE_ERROR_ERROR)],
  ['open again with a good text', (s) => s.open(uri, EMOJI_FIXED, 8), clean()],
  ['close', (s) => s.notify('textDocument/didClose', { textDocument: { uri } }), clean()],
  ['close an address never opened', (s) => s.notify('textDocument/didClose', { textDocument: { uri: other } }), clean(other)],
];

test('a document through open, changes, reopen and close', () =>
  withServer({}, async (srv) => {
    await srv.initialize();
    for (const [step, action, expected] of LIFE) {
      assert.deepEqual(await srv.published(() => action(srv)), expected, step);
    }
    await srv.shutdown();
  }));

// Long flat code is checked like any other document: its diagnostics arrive.
const sum = (terms, tail = '') =>
  `функция главная()\n    целое с = ${terms.join(' + ')}${tail}\n    вывести(с)\nконец\n`;
// A «выбрать» with one «когда» per variant but the ones it leaves out.
const choice = (variants, left = 0) => {
  const names = Array.from({ length: variants }, (_, i) => `В${i}`);
  const branches = names.slice(0, variants - left).map((n, i) => `    когда ${n}\n        вернуть ${i}\n`).join('');
  return `перечисление Много\n${names.map((n) => `    ${n}\n`).join('')}конец\n` +
    `функция номер(Много м): целое\n    выбрать м\n${branches}    конец\nконец\n`;
};
for (const [name, text, messages] of [
  ['a 100,000-term sum', sum(Array(100_000).fill('1')), []],
  ['a 10,000-branch «выбрать»', choice(10_000), []],
  ['a 10,000-branch «выбрать» that leaves one variant out', choice(10_001, 1),
    ['Ошибка в перечислении или «выбрать» на строке 10005: «выбрать» не разбирает: В10000. Добавьте ветки «когда» или «иначе»']],
  ['a 20,000-term sum of number words', sum(Array(10_000).fill(['один', 'два']).flat()), []],
  ['a 100,000-term sum ending in a text', sum(Array(100_000).fill('1'), ' + "а"'),
    ['[без точной позиции] нельзя выполнить арифметическую операцию над разными типами: целое и текст']],
]) {
  test(`long flat code: ${name}`, () =>
    withServer({}, async (srv) => {
      await srv.initialize();
      const [published] = await srv.published(() => srv.open(uri, text));
      assert.deepEqual(published.diagnostics.map((d) => d.message), messages);
      await srv.shutdown();
    }));
}
