// Drives one лирна_lsp process: vscode-jsonrpc for ordinary traffic, raw bytes for framing cases,
// and an independent strict reader of stdout that keeps every frame in order of arrival.
import { spawn } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
import assert from 'node:assert/strict';
import { StreamMessageReader, StreamMessageWriter, createMessageConnection } from 'vscode-jsonrpc/node';
import { URI } from 'vscode-uri';

// Generous: the server under test is usually a sanitizer build.
export const WAIT_MS = 15_000;

const PUBLISH = 'textDocument/publishDiagnostics';
const HEADER_LINE = /^([A-Za-z-]+): (.*)$/;

// Addresses under a Cyrillic path, as an editor would send them (percent-encoded).
export const uriOf = (name) => URI.file(`/проекты/${name}`).toString();

export const INITIALIZE_PARAMS = { processId: null, rootUri: null, capabilities: {} };

// One framed message; headers are given as written so tests can vary their case and order.
export function frame(body, headers = null) {
  const bytes = Buffer.from(typeof body === 'string' ? body : JSON.stringify(body), 'utf8');
  const head = headers ?? [`Content-Length: ${bytes.length}`];
  return Buffer.concat([Buffer.from(head.join('\r\n') + '\r\n\r\n', 'latin1'), bytes]);
}

function timeout(promise, ms, what, srv) {
  let timer;
  const expired = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms waiting for ${what}${srv.describe()}`)), ms);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

export class Server {
  frames = []; // {head, body, msg} in order of arrival
  protocolErrors = [];
  #stdout = Buffer.alloc(0);
  #stderr = [];
  #waiters = new Set();
  #stdoutClosed = false;
  #exit;
  conn = null;

  constructor({ env = {}, connect = true } = {}) {
    const bin = process.env.LIRNA_LSP;
    assert.ok(bin, 'LIRNA_LSP must name the server binary');
    const childEnv = { ...process.env };
    delete childEnv['ЛИРНА_СКЛОНЕНИЯ']; // tracing only where a test asks for it
    Object.assign(childEnv, env);
    this.proc = spawn(bin, [], { env: childEnv, stdio: ['pipe', 'pipe', 'pipe'] });
    this.#exit = new Promise((resolve) => {
      // 'close' rather than 'exit': by then stderr and stdout have been read to their end.
      this.proc.on('close', (code, signal) => resolve({ code, signal }));
      this.proc.on('error', (error) => resolve({ code: null, signal: null, error }));
    });
    this.proc.stdin.on('error', () => {}); // EPIPE after the server exits is the test's business
    this.proc.stderr.on('data', (chunk) => this.#stderr.push(chunk));
    // Registered before the vscode-jsonrpc reader, so a frame is recorded before its response resolves.
    this.proc.stdout.on('data', (chunk) => this.#onStdout(chunk));
    this.proc.stdout.on('close', () => {
      this.#stdoutClosed = true;
      if (this.#stdout.length > 0) this.#fail(`stdout ended inside a frame: ${this.#preview(this.#stdout)}`);
      this.#wake();
    });
    if (connect) {
      this.connErrors = [];
      this.conn = createMessageConnection(
        new StreamMessageReader(this.proc.stdout),
        new StreamMessageWriter(this.proc.stdin),
      );
      this.conn.onError(([error]) => this.connErrors.push(error));
      this.conn.listen();
    }
  }

  get stderr() {
    return Buffer.concat(this.#stderr).toString('utf8');
  }

  describe() {
    const err = this.stderr;
    return err ? `\nserver stderr:\n${err.slice(-2000)}` : '';
  }

  #preview(bytes) {
    return JSON.stringify(bytes.subarray(0, 200).toString('utf8'));
  }

  #fail(reason) {
    this.protocolErrors.push(reason);
    this.#wake();
  }

  // Strict: only Content-Length and Content-Type headers, exact UTF-8 JSON bodies, nothing in between.
  #onStdout(chunk) {
    if (this.protocolErrors.length) return;
    this.#stdout = Buffer.concat([this.#stdout, chunk]);
    for (;;) {
      const end = this.#stdout.indexOf('\r\n\r\n');
      if (end < 0) break;
      const head = this.#stdout.subarray(0, end).toString('latin1');
      let length = null;
      for (const line of head.split('\r\n')) {
        const m = HEADER_LINE.exec(line);
        const name = m?.[1].toLowerCase();
        if (name === 'content-length' && /^\d+$/.test(m[2])) length = Number(m[2]);
        else if (name !== 'content-type') return this.#fail(`stdout is not a frame header: ${this.#preview(this.#stdout)}`);
      }
      if (length === null) return this.#fail(`frame without Content-Length: ${JSON.stringify(head)}`);
      if (this.#stdout.length < end + 4 + length) break;
      const bytes = this.#stdout.subarray(end + 4, end + 4 + length);
      this.#stdout = this.#stdout.subarray(end + 4 + length);
      const body = bytes.toString('utf8');
      if (!Buffer.from(body, 'utf8').equals(bytes)) return this.#fail(`body is not UTF-8: ${this.#preview(bytes)}`);
      let msg;
      try {
        msg = JSON.parse(body);
      } catch {
        return this.#fail(`body is not JSON: ${this.#preview(bytes)}`);
      }
      this.frames.push({ head, body, msg });
    }
    this.#wake();
  }

  #wake() {
    for (const w of this.#waiters) w();
  }

  // The first message at index >= after that satisfies pred, as {msg, index}.
  waitFor(pred, { after = 0, ms = WAIT_MS, what = 'a message' } = {}) {
    let poll;
    const found = new Promise((resolve, reject) => {
      poll = () => {
        if (this.protocolErrors.length) return reject(new Error(this.protocolErrors[0]));
        for (let i = after; i < this.frames.length; i++) {
          if (pred(this.frames[i].msg)) return resolve({ msg: this.frames[i].msg, index: i });
        }
        if (this.#stdoutClosed) reject(new Error(`server output ended before ${what}${this.describe()}`));
      };
      this.#waiters.add(poll);
      poll();
    });
    return timeout(found, ms, what, this).finally(() => this.#waiters.delete(poll));
  }

  response(id, opts = {}) {
    return this.waitFor((m) => m.id === id && !('method' in m), { what: `the response to id ${JSON.stringify(id)}`, ...opts });
  }

  // Through vscode-jsonrpc, or framed by hand when the server runs without a connection.
  request(method, params, ms = WAIT_MS) {
    if (!this.conn) return this.#rawRequest(method, params, ms);
    const sent = params === undefined ? this.conn.sendRequest(method) : this.conn.sendRequest(method, params);
    return timeout(sent, ms, `the response to ${method}`, this);
  }

  async #rawRequest(method, params, ms) {
    const id = this.#nextId++;
    this.send({ jsonrpc: '2.0', id, method, ...(params === undefined ? {} : { params }) });
    const { msg } = await this.response(id, { ms });
    if (msg.error) throw Object.assign(new Error(msg.error.message), msg.error);
    return msg.result;
  }

  #nextId = 1000;

  async notify(method, params) {
    if (this.conn) {
      // Resolves once written, which a server that stops reading would never let happen.
      const sent = params === undefined ? this.conn.sendNotification(method) : this.conn.sendNotification(method, params);
      return timeout(sent, WAIT_MS, `${method} to be written`, this);
    }
    this.send({ jsonrpc: '2.0', method, ...(params === undefined ? {} : { params }) });
  }

  send(msg) {
    this.writeRaw(frame(msg));
  }

  writeRaw(bytes) {
    this.proc.stdin.write(bytes);
  }

  // Writes pieces as separate reads for the server.
  async writePieces(pieces) {
    for (const piece of pieces) {
      await timeout(new Promise((resolve) => this.proc.stdin.write(piece, resolve)), WAIT_MS, 'a write', this);
      await sleep(30);
    }
  }

  async initialize() {
    const result = await this.request('initialize', INITIALIZE_PARAMS);
    await this.notify('initialized', {});
    return result;
  }

  open(uri, text, version = 1) {
    return this.notify('textDocument/didOpen', { textDocument: { uri, languageId: 'lirna', version, text } });
  }

  change(uri, version, ...texts) {
    return this.notify('textDocument/didChange', {
      textDocument: { uri, version },
      contentChanges: texts.map((text) => ({ text })),
    });
  }

  // Runs action, then a round trip; returns the diagnostics published in between. The server answers
  // in order, so whatever the action published has arrived by the time the round trip's answer does.
  async published(action, ms = WAIT_MS) {
    const mark = this.frames.length;
    await action();
    try {
      await this.request('textDocument/hover', { textDocument: { uri: uriOf('никем_не_открыт.код') }, position: { line: 0, character: 0 } }, ms);
    } catch (e) {
      if (!('code' in e)) throw e; // an error answer still ends the round trip
    }
    let last = this.frames.length - 1;
    while (last >= mark && ('method' in this.frames[last].msg || !('id' in this.frames[last].msg))) last--;
    assert.ok(last >= mark, 'the round trip got an answer');
    return this.frames.slice(mark, last).filter((f) => f.msg.method === PUBLISH).map((f) => f.msg.params);
  }

  exited(ms = WAIT_MS) {
    return timeout(this.#exit, ms, 'the server to exit', this);
  }

  // Output so far was all well-framed and the JSON-RPC client saw no error.
  assertCleanOutput() {
    assert.deepEqual(this.protocolErrors, []);
    if (this.conn) assert.deepEqual(this.connErrors.map(String), []);
    assert.equal(this.#stdout.length, 0, 'no bytes left over after the last frame');
  }

  // The orderly end: shutdown answered with null, exit gives code 0, nothing on stderr.
  async shutdown({ stderr = '' } = {}) {
    assert.equal(await this.request('shutdown'), null);
    await this.notify('exit');
    assert.deepEqual(await this.exited(), { code: 0, signal: null });
    this.assertCleanOutput();
    if (stderr !== null) assert.equal(this.stderr, stderr);
  }

  kill() {
    this.conn?.dispose();
    if (this.proc.exitCode === null && this.proc.signalCode === null) this.proc.kill('SIGKILL');
  }
}

// Starts a server for body and makes sure it is gone afterwards, whatever body did.
export async function withServer(opts, body) {
  const srv = new Server(opts);
  try {
    return await body(srv);
  } finally {
    srv.kill();
  }
}

// The raw text of a top-level member of a JSON object, as written by the server.
export function rawMember(body, key) {
  const at = body.indexOf(`${JSON.stringify(key)}:`);
  assert.ok(at >= 0, `no member ${key} in ${body}`);
  const start = at + JSON.stringify(key).length + 1;
  let depth = 0;
  let inString = false;
  for (let i = start; i < body.length; i++) {
    const c = body[i];
    if (inString) {
      if (c === '\\') i++;
      else if (c === '"') inString = false;
    } else if (c === '"') inString = true;
    else if (c === '{' || c === '[') depth++;
    else if (c === '}' || c === ']') {
      if (depth === 0) return body.slice(start, i);
      if (--depth === 0) return body.slice(start, i + 1);
    } else if (c === ',' && depth === 0) return body.slice(start, i);
  }
  assert.fail(`unterminated member ${key} in ${body}`);
}
