// The web console in a real browser: Debian's chromium, headless, driven by
// puppeteer-core, on `portico-console serve` and the real `bellhop` with its
// caller on a socket pair (node's pipes to a child are socket pairs).
//
// Run by ctest (tests/CMakeLists.txt), which passes the binaries:
//   PORTICO_BELLHOP, PORTICO_CONSOLE_BIN, PORTICO_EXAMPLES, PORTICO_CHROMIUM
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const kToken = 'sysop-token-for-the-browser-test';
const kLookToken = 'watch-token-for-the-browser-test';
const kWait = 15000;

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'portico-web-'));
const runDir = path.join(root, 'run');
const installation = path.join(root, 'pcboard14');
let door;        // the bellhop process
let callerText = '';  // what the caller received, escapes taken out
let server;      // portico-console serve
let base;        // http://127.0.0.1:PORT
let browser;

// Waits, polling every 50 ms, until `check` is true; fails after `ms`.
async function until(what, check, ms = kWait) {
  const deadline = Date.now() + ms;
  for (;;) {
    if (await check()) return;
    if (Date.now() > deadline) assert.fail(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

function sendAsCaller(text) {
  door.stdio[10].write(Buffer.from(text, 'latin1'));
}

async function waitForCaller(text) {
  await until(`the caller to see "${text}"\n--- caller ---\n${callerText.slice(-600)}`,
              () => callerText.includes(text));
}

before(async () => {
  fs.mkdirSync(runDir, { mode: 0o700 });
  fs.cpSync(path.join(process.env.PORTICO_EXAMPLES, 'pcboard14'), installation,
            { recursive: true });
  const env = {
    PATH: '/usr/bin:/bin', LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8', TERM: 'xterm',
    PORTICO_RUN_DIR: runDir,
  };
  // The door: headless, its console on its socket only, the caller on fd 10.
  door = spawn(process.env.PORTICO_BELLHOP, ['REMOTE.CFG'], {
    cwd: installation,
    env: {
      ...env, PORTICO_COM1: 'fd:10', PORTICO_COM2: 'none', PORTICO_CONSOLE: 'socket',
      PORTICO_DRIVES: `C=${installation}`, PORTICO_LPT1: path.join(installation, 'printer.txt'),
    },
    stdio: ['ignore', 'ignore', 'pipe', 'ignore', 'ignore', 'ignore', 'ignore', 'ignore',
            'ignore', 'ignore', 'pipe'],
    detached: true,
  });
  door.stderr.on('data', (d) => process.stderr.write(`bellhop: ${d}`));
  door.stdio[10].on('data', (d) => {
    // CP437 and ANSI: the escapes out, the text kept.
    callerText += d.toString('latin1').replace(/\x1b\[[0-9;?]*[A-Za-z]/g, '');
  });

  server = spawn(process.env.PORTICO_CONSOLE_BIN, ['serve', '--listen', '127.0.0.1:0'], {
    env: { ...env, PORTICO_WEB_TOKEN: kToken, PORTICO_WEB_READONLY_TOKEN: kLookToken },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let serverErr = '';
  server.stderr.on('data', (d) => { serverErr += d; });
  let serverOut = '';
  server.stdout.on('data', (d) => { serverOut += d; });
  await until('the server to listen', () => /Open http:\/\/127\.0\.0\.1:\d+\//.test(serverOut));
  base = serverOut.match(/Open (http:\/\/127\.0\.0\.1:\d+)\//)[1];
  assert.ok(!serverOut.includes(kToken), 'a token given by the sysop is not printed');
  process.on('exit', () => {
    if (serverErr.includes(kToken) || serverErr.includes(kLookToken)) {
      console.error('the server logged a token');
      process.exitCode = 1;
    }
  });

  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--autoplay-policy=no-user-gesture-required',
                `--user-data-dir=${path.join(root, 'chromium')}`];
  if (process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({
    executablePath: process.env.PORTICO_CHROMIUM || '/usr/bin/chromium',
    headless: true, args, pipe: true,
  });
});

after(async () => {
  if (browser) await browser.close();
  for (const child of [server, door]) {
    if (child && child.exitCode === null) child.kill('SIGKILL');
  }
  fs.rmSync(root, { recursive: true, force: true });
});

// A fresh page in a browser profile of its own (its own cookies), with the
// Notification API and the page's tones recorded: headless chromium shows
// no notification and plays to no speaker.
async function newPage() {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.evaluateOnNewDocument(() => {
    window.shown = [];
    window.tones = 0;
    class RecordedNotification {
      constructor(title, options) {
        this.title = title;
        this.body = options.body;
        this.closed = false;
        window.shown.push(this);
      }
      close() { this.closed = true; }
      static requestPermission() { return Promise.resolve('granted'); }
    }
    RecordedNotification.permission = 'granted';
    window.Notification = RecordedNotification;
    const start = OscillatorNode.prototype.start;
    OscillatorNode.prototype.start = function (...args) {
      window.tones += 1;
      return start.apply(this, args);
    };
  });
  return page;
}

async function logIn(page, token) {
  await page.goto(base + '/');
  await page.type('#token', token);
  await Promise.all([page.waitForNavigation(), page.click('#login')]);
}

// The rows of the door's screen as the page's terminal shows them.
function screenText(page) {
  return page.$$eval('#terminal .xterm-rows > div', (rows) => rows.map((r) => r.textContent));
}

async function waitForScreen(page, text) {
  let rows = [];
  await until(`the page's screen to show "${text}"`, async () => {
    rows = await screenText(page);
    return rows.some((row) => row.includes(text));
  }).catch((e) => { throw new Error(`${e.message}\n${rows.join('\n')}`); });
}

function nodesText(page) {
  return page.$eval('#nodes', (t) => (t.hidden ? '' : t.tBodies[0].innerText));
}

// An HTTP request of node's own, for what a browser will not send.
function request(options) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: new URL(base).port, ...options });
    req.on('response', (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
    });
    req.on('upgrade', (res, socket) => {
      socket.destroy();
      resolve({ status: res.statusCode, headers: res.headers, body: '' });
    });
    req.on('error', reject);
    req.end(options.body);
  });
}

let sysop;  // the sysop's page, logged in with the full token

test('a wrong token gets the login form again, and nothing else is shown', async () => {
  const page = await newPage();
  const res = await page.goto(`${base}/?token=not-the-token-at-all`);
  assert.equal(res.status(), 401);
  assert.match(await page.$eval('#note', (p) => p.textContent), /Wrong token/);
  assert.equal(await page.$('#nodes'), null);
  const script = await page.goto(`${base}/app.js`);
  assert.equal(script.status(), 401);
  await page.close();
});

test('a WebSocket from a foreign origin is refused, even with a session', async () => {
  const login = await request({ path: `/?token=${kToken}` });
  assert.equal(login.status, 200);
  const cookie = login.headers['set-cookie'][0].split(';')[0];
  const upgrade = {
    path: '/ws',
    headers: { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13',
               'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', Cookie: cookie },
  };
  const foreign = await request({ ...upgrade, headers: { ...upgrade.headers, Origin: 'http://evil.example' } });
  assert.equal(foreign.status, 403);
  const own = await request({ ...upgrade, headers: { ...upgrade.headers, Origin: base } });
  assert.equal(own.status, 101);
});

test('the sysop logs in with the token and sees the node list', async () => {
  sysop = await newPage();
  await logIn(sysop, kToken);
  await until('the node list', async () => /Marisol Duvane/.test(await nodesText(sysop)));
  const row = await nodesText(sysop);
  assert.match(row, /^2\tBellhop\tMarisol Duvane\twaiting\t45\t1\tView$/m);
  // The cookie is out of reach of the page's scripts.
  assert.equal(await sysop.evaluate(() => document.cookie), '');
});

test("the door's view shows its screen and status bar", async () => {
  await sysop.click('#nodes button.view');
  await waitForCaller('Do you wish to page Gideon? ');
  await waitForScreen(sysop, 'Do you wish to page Gideon?');
  await waitForScreen(sysop, 'Marisol Duvane');  // the status bar
});

test('function keys reach the door: F4 from its button, then from the keyboard', async () => {
  const bell = async () => (await screenText(sysop)).some((row) => row.includes('(B)'));
  assert.ok(await bell(), 'the page bell is on');
  await sysop.click('#key-f4');
  await until('the page bell to go off', async () => !(await bell()));
  await sysop.click('#terminal');
  await sysop.keyboard.press('F4');
  await until('the page bell to come back', bell);
});

let watcher;  // a read-only page

test('a read-only page sees the same screen', async () => {
  watcher = await newPage();
  await logIn(watcher, kLookToken);
  assert.match(await watcher.$eval('#role', (s) => s.textContent), /read-only/);
  await until('the node list', async () => /Marisol Duvane/.test(await nodesText(watcher)));
  await watcher.click('#nodes button.view');
  await waitForScreen(watcher, 'Do you wish to page Gideon?');
  assert.equal(await watcher.$$eval('#keys button[data-key]',
                                    (bs) => bs.filter((b) => b.offsetParent).length), 0);
});

test('a page rings every open page and one click answers it', async () => {
  sendAsCaller('y\r');
  await waitForCaller('What is your reason for paging Gideon? ');
  sendAsCaller('the printer is on fire\r');
  await waitForCaller('(Press SPACE to abort) .');
  for (const page of [sysop, watcher]) {
    await until('the notification', () => page.evaluate(() => window.shown.length > 0));
    const shown = await page.evaluate(() => ({
      title: window.shown[0].title, body: window.shown[0].body,
      clickable: typeof window.shown[0].onclick === 'function',
    }));
    assert.equal(shown.title, 'Node 2 is paging');
    assert.equal(shown.body, 'Marisol Duvane: the printer is on fire');
    assert.ok(shown.clickable);
    await until('a tone', () => page.evaluate(() => window.tones > 0));
    assert.match(await page.$eval('#paging-text', (p) => p.textContent),
                 /Node 2: Marisol Duvane is paging: the printer is on fire/);
  }
  await sysop.click('#paging-answer');
  await waitForCaller('Hello, Marisol Duvane. This is Gideon Marsh. ');
  await until('the alert to go', () => sysop.$eval('#paging', (s) => s.hidden));
  assert.ok(await sysop.evaluate(() => window.shown[0].closed));
});

test('the sysop types in the chat and the caller sees it; the read-only page types nothing', async () => {
  // Keys typed on the read-only page first: had they been sent, the caller
  // would see them before the sysop's.
  await watcher.click('#terminal');
  await watcher.keyboard.type('zzqq');
  await sysop.click('#terminal');
  await sysop.keyboard.type('hello there');
  await waitForCaller('hello there');
  sendAsCaller('hi sysop\r');
  await waitForScreen(sysop, 'hi sysop');
  await waitForScreen(watcher, 'hi sysop');
  assert.ok(!callerText.includes('zzqq'), 'the read-only page typed at the caller');
  assert.ok(!(await screenText(sysop)).join('\n').includes('zzqq'));
});

test('the Esc button ends the chat, and the door ending leaves the list', async () => {
  await sysop.click('#key-esc');
  await waitForCaller('Sysop ended chat at ');
  await until('the door to end', () => door.exitCode !== null);
  assert.equal(door.exitCode, 0);
  await until('the list to empty', async () =>
    sysop.$eval('#no-doors', (p) => !p.hidden));
  await until('the view to say so', async () =>
    /ended/.test(await sysop.$eval('#view-title', (h) => h.textContent)));
});
