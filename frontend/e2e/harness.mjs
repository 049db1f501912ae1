// Starts the real inkrove binary in a temporary working directory and a
// headless system Chromium for end-to-end runs and benchmarks.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const frontendDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

export function findChromium() {
  const candidates = [process.env.CHROMIUM_PATH];
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) candidates.push(path.join(dir, name));
  }
  const found = candidates.find((c) => c && fs.existsSync(c));
  if (!found) throw new Error('no Chromium found: install it (Debian package "chromium") or set CHROMIUM_PATH');
  return found;
}

/** `extraArgs`: further Chromium switches, such as --host-resolver-rules. */
export async function launchBrowser(extraArgs = []) {
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-gpu', ...extraArgs];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: findChromium(), headless: true, args });
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/**
 * The text of the source view (the locator of its editable element) as the
 * user sees it, one line per drawn line: whole only for a text short enough
 * to be drawn whole.
 */
export async function sourceText(source) {
  return source.evaluate((el) => [...el.querySelectorAll(':scope > .cm-line')].map((line) => line.textContent).join('\n'));
}

/**
 * Scrolls the container that scrolls `element` (a Playwright locator) to the
 * middle of what it holds (or `fraction` of the way), as dragging the scroll
 * bar there would: in a long document blocks far from the screen have no box
 * for scrollIntoView.
 */
export async function scrollToMiddle(element, fraction = 0.5) {
  await element.evaluate((el, fraction) => {
    let scroller = document.scrollingElement;
    for (let node = el.parentElement; node; node = node.parentElement) {
      if (node.scrollHeight > node.clientHeight + 10 && getComputedStyle(node).overflowY !== 'visible') {
        scroller = node;
        break;
      }
    }
    scroller.scrollTop = scroller.scrollHeight * fraction;
  }, fraction);
}

/**
 * Clicks into the first paragraph of the rich view at or below the middle of
 * the screen and puts the caret at its end, as a user about to type there.
 */
export async function clickParagraphInMiddle(page) {
  const spot = await page.evaluate(() => {
    for (let y = innerHeight / 2; y < innerHeight - 20; y += 10) {
      const box = document.elementFromPoint(innerWidth / 2 + 100, y)?.closest('.ProseMirror > p')?.getBoundingClientRect();
      if (box) return { x: box.left + 20, y: box.top + 5 };
    }
    return null;
  });
  if (!spot) throw new Error('no paragraph in the middle of the screen');
  await page.mouse.click(spot.x, spot.y);
  await page.keyboard.press('End');
}

/**
 * Runs `binary --port <free> --data-dir <temp>/data` from a temporary working
 * directory whose frontend/build links to the built editor, with `env` added
 * to the environment.
 */
export async function startServer(binary, { env = {} } = {}) {
  const build = path.join(frontendDir, 'build');
  if (!fs.existsSync(path.join(build, 'index.html'))) throw new Error(`${build} holds no built editor: run npm run build`);
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'inkrove-e2e-'));
  fs.mkdirSync(path.join(work, 'frontend'));
  fs.symlinkSync(build, path.join(work, 'frontend', 'build'));
  const dataDir = path.join(work, 'data');
  const port = await freePort();
  const url = `http://127.0.0.1:${port}/`;
  let log = '';
  let child = null;

  async function launch() {
    const proc = spawn(path.resolve(binary), ['--port', String(port), '--data-dir', dataDir], { cwd: work, env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    child = proc;
    // Never leave the server running when this process ends, however it ends.
    process.once('exit', () => proc.exitCode === null && proc.kill('SIGKILL'));
    proc.stdout.on('data', (d) => (log += d));
    proc.stderr.on('data', (d) => (log += d));
    const deadline = Date.now() + 20000;
    for (;;) {
      if (proc.exitCode !== null) throw new Error(`inkrove exited with status ${proc.exitCode}:\n${log}`);
      try {
        const reply = await fetch(url + 'api/files');
        // 401: up, behind a password.
        if (reply.ok || reply.status === 401) break;
      } catch {
        // not listening yet
      }
      if (Date.now() > deadline) {
        proc.kill('SIGKILL');
        throw new Error(`inkrove did not answer on ${url} within 20 s:\n${log}`);
      }
      await new Promise((r) => setTimeout(r, 100));
    }
  }

  const running = (proc) => proc !== null && proc.exitCode === null && proc.signalCode === null;

  async function stop() {
    const proc = child;
    if (running(proc)) {
      proc.kill('SIGTERM');
      await new Promise((r) => {
        const t = setTimeout(() => {
          proc.kill('SIGKILL');
          r();
        }, 3000);
        proc.once('exit', () => {
          clearTimeout(t);
          r();
        });
      });
    }
  }

  await launch();
  return {
    binary,
    url,
    port,
    dataDir,
    work,
    log: () => log,
    stop,
    /** Starts the server again on the same port and data directory (after stop()). */
    async start() {
      if (running(child)) return;
      await launch();
    },
    cleanup() {
      fs.rmSync(work, { recursive: true, force: true });
    },
  };
}
