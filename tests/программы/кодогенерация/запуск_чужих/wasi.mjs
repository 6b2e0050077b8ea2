// Runs a WebAssembly program under Node's WASI, in the current folder, with its exit code. The link
// step's temporary stubs must be gone by then.
import { WASI } from 'node:wasi';
import { readFile, readdir } from 'node:fs/promises';
import { argv, exit, stderr } from 'node:process';

const left = (await readdir('.')).filter((name) => name.includes('.wasm-заглушки'));
if (left.length > 0) {
    stderr.write(`остались файлы заглушек: ${left.join(', ')}\n`);
    exit(100);
}
const wasi = new WASI({ version: 'preview1', args: argv.slice(2), env: {}, preopens: { '.': '.' }, returnOnExit: true });
// wasiImport, not getImportObject: Debian 12's Node.js 18 has only the former.
const module = await WebAssembly.compile(await readFile(argv[2]));
const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi.wasiImport });
exit(wasi.start(instance));
