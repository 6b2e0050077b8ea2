import { test } from 'node:test';
import assert from 'node:assert/strict';
import { uriOf, withServer } from './client.mjs';

const uri = uriOf('склонения.код');
// «числа» is a declined form of the variable «число».
const TEXT = 'функция главная()\n    число = 5\n    вывести(числа)\nконец\n';
const TRACE = 'склонение (строка 3): «числа» → «число»\n';

// Set, even to the empty value, the variable turns the trace on, as it does for the compiler.
const CASES = [
  ['ЛИРНА_СКЛОНЕНИЯ=1', { 'ЛИРНА_СКЛОНЕНИЯ': '1' }, TRACE],
  ['ЛИРНА_СКЛОНЕНИЯ empty', { 'ЛИРНА_СКЛОНЕНИЯ': '' }, TRACE],
  ['ЛИРНА_СКЛОНЕНИЯ unset', {}, ''],
];

for (const [name, env, stderr] of CASES) {
  test(`declension trace on stderr only, ${name}`, () =>
    withServer({ env }, async (srv) => {
      await srv.initialize();
      assert.deepEqual(await srv.published(() => srv.open(uri, TEXT)), [{ uri, diagnostics: [] }]);
      // shutdown also checks that stdout held nothing but frames
      await srv.shutdown({ stderr });
    }));
}
