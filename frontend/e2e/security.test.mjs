// The checks before every request, in a real browser: a page under a name
// rebound to loopback is refused, and the editor works behind a password.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launchBrowser, startServer } from './harness.mjs';

export default function securityTests(test, ctx) {
  const { server, eventually, editor } = ctx;

  test('a page under a name rebound to 127.0.0.1 can neither load the editor nor read or write documents', async () => {
    // What DNS rebinding achieves: the browser resolves evil.example to loopback.
    const browser = await launchBrowser(['--host-resolver-rules=MAP evil.example 127.0.0.1']);
    try {
      const page = await browser.newPage();
      const port = new URL(server.url).port;
      const refused = await page.goto(`http://evil.example:${port}/`);
      assert.equal(refused.status(), 403);
      assert.equal((await page.textContent('body')).trim(), '403 Forbidden');
      // A plain-HTTP page gets no Fetch Metadata headers, and a same-origin
      // GET no Origin: reads must be refused all the same, also with the
      // page's own Accept-Language emptied.
      const tries = await page.evaluate(async () => {
        const attempt = async (url, init) => {
          const reply = await fetch(url, init);
          return [reply.status, await reply.text()];
        };
        return [
          await attempt('/api/files'),
          await attempt('/api/files', { headers: { 'Accept-Language': '' } }),
          await attempt('/api/files/owned.md', { method: 'PUT', body: '{"content":"owned"}' }),
        ];
      });
      for (const reply of tries) assert.deepEqual(reply, [403, '{"error":"host not allowed"}\n']);
      assert.equal(fs.existsSync(ctx.file('owned.md')), false);
      assert.match(server.log(), new RegExp(`Host not allowed: evil\\.example:${port}`));
      const served = await page.goto(`http://localhost:${port}/`);
      assert.equal(served.status(), 200);
      await page.getByRole('button', { name: 'New', exact: true }).waitFor();
    } finally {
      await browser.close();
    }
  });

  test('behind a password the browser is asked for it, and the editor lists, opens and saves', async (page) => {
    const guarded = await startServer(server.binary, { env: { INKROVE_PASSWORD: 'e2e secret', INKROVE_USER: 'me' } });
    try {
      fs.mkdirSync(guarded.dataDir, { recursive: true });
      fs.writeFileSync(path.join(guarded.dataDir, 'locked.md'), 'Behind the password.\n');
      const refused = await fetch(guarded.url);
      assert.equal(refused.status, 401);
      assert.equal(refused.headers.get('www-authenticate'), 'Basic realm="inkrove", charset="UTF-8"');
      // What the browser's own prompt would send once the user typed it in.
      const context = await page.context().browser().newContext({ httpCredentials: { username: 'me', password: 'e2e secret' } });
      try {
        const signedIn = await context.newPage();
        await signedIn.goto(`${guarded.url}#/locked.md`);
        await signedIn.getByRole('link', { name: 'locked' }).waitFor();
        await editor(signedIn).getByText('Behind the password.').click();
        await signedIn.keyboard.press('End');
        await signedIn.keyboard.type(' Edited.', { delay: 10 });
        await signedIn.keyboard.press('Control+s');
        const file = path.join(guarded.dataDir, 'locked.md');
        await eventually('the save on disk', () => fs.readFileSync(file, 'utf8') === 'Behind the password. Edited.\n');
      } finally {
        await context.close();
      }
      assert.doesNotMatch(guarded.log(), /e2e secret/);
      assert.match(guarded.log(), /Password required for every request/);
    } finally {
      await guarded.stop();
      guarded.cleanup();
    }
  });
}
