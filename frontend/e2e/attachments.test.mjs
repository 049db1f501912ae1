// Pictures and PDFs pasted or dropped into a note: stored by a server started
// with INKROVE_ATTACHMENTS=on, written into the note and shown; without the
// setting, a message and nothing inserted.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { sourceText, startServer } from './harness.mjs';

// A 1×1 PNG, small enough to paste and real enough to be drawn.
const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
const pdf = Buffer.from('%PDF-1.4\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n');
const hashName = (bytes, ext) => `${createHash('sha256').update(bytes).digest('hex').slice(0, 16)}.${ext}`;

/** Pastes (or, with `at`, drops at that point) a file into the rich view (or `target`), as the browser hands one over. */
async function handOver(page, kind, bytes, fileName, type, at, target = page.locator('.rich .ProseMirror'), texts = {}) {
  await target.evaluate(
    (el, { kind, bytes, fileName, type, at, texts }) => {
      const data = new DataTransfer();
      for (const [format, text] of Object.entries(texts)) data.setData(format, text);
      data.items.add(new File([new Uint8Array(bytes)], fileName, { type }));
      const event =
        kind === 'paste'
          ? new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true })
          : new DragEvent('drop', { dataTransfer: data, clientX: at.x, clientY: at.y, bubbles: true, cancelable: true });
      el.dispatchEvent(event);
    },
    { kind, bytes: [...bytes], fileName, type, at, texts },
  );
}

export default function attachmentTests(test, ctx) {
  const { eventually, editor } = ctx;

  /** A server with attachments on, holding `note.md`; removed afterwards. */
  async function withAttachments(page, text, body) {
    const server = await startServer(ctx.server.binary, { env: { INKROVE_ATTACHMENTS: 'on' } });
    try {
      fs.mkdirSync(server.dataDir, { recursive: true });
      fs.writeFileSync(path.join(server.dataDir, 'note.md'), text);
      await page.goto(`${server.url}#/note.md`);
      await editor(page).waitFor();
      await body(server);
    } finally {
      await server.stop();
      server.cleanup();
    }
  }

  test('a pasted PNG is stored under its hash, written as ![](attachments/….png) and shown at once', async (page) => {
    await withAttachments(page, 'Before the picture.\n', async (server) => {
      await editor(page).getByText('Before the picture.').click();
      await page.keyboard.press('End');
      await handOver(page, 'paste', png, 'image.png', 'image/png');
      const name = hashName(png, 'png');
      const stored = path.join(server.dataDir, 'attachments', name);
      await eventually('the picture on disk', () => fs.existsSync(stored));
      assert.deepEqual(fs.readFileSync(stored), png);
      // Shown: the image is in the text and the browser has drawn it.
      const image = editor(page).locator(`img[src="attachments/${name}"]`);
      await eventually('the picture drawn', () => image.evaluate((img) => img.complete && img.naturalWidth === 1));
      await page.keyboard.press('Control+s');
      await eventually('the note saved with the picture', () =>
        fs.readFileSync(path.join(server.dataDir, 'note.md'), 'utf8') === `Before the picture.![](attachments/${name})\n`,
      );
      assert.match(server.log(), new RegExp(`Saved attachment: ${name}`));
      // The same picture again is the same file.
      await handOver(page, 'paste', png, 'copy.png', 'image/png');
      await eventually('the second copy in the text', () => editor(page).locator(`img[src="attachments/${name}"]`).count().then((n) => n === 2));
      assert.deepEqual(fs.readdirSync(path.join(server.dataDir, 'attachments')), [name]);

      // A selection copied from an office program comes with a picture of itself: its text is pasted.
      const other = Buffer.concat([png, Buffer.from('rendering')]);
      await handOver(page, 'paste', other, 'image.png', 'image/png', undefined, undefined, {
        'text/plain': 'Quarterly figures',
        'text/html': '<p>Quarterly figures</p>',
      });
      await editor(page).getByText('Quarterly figures').waitFor();
      assert.deepEqual(fs.readdirSync(path.join(server.dataDir, 'attachments')), [name]);

      // A large one shows how far it has got while it goes, on a slow line.
      const cdp = await page.context().newCDPSession(page);
      await cdp.send('Network.enable');
      await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: 2_000_000 });
      const large = Buffer.concat([png, Buffer.alloc(3 << 20)]);
      await handOver(page, 'paste', large, 'large.png', 'image/png');
      await editor(page).locator('.attachment-upload', { hasText: /Uploading large\.png… \d+%/ }).waitFor();
      const largeName = hashName(large, 'png');
      await editor(page).locator(`img[src="attachments/${largeName}"]`).waitFor({ timeout: 20000 });
      assert.equal(await editor(page).locator('.attachment-upload').count(), 0);
      assert.equal(fs.statSync(path.join(server.dataDir, 'attachments', largeName)).size, large.length);
    });
  });

  test('a dropped PDF becomes a link named after the file; the Attachments view lists it with its note and deletes only unused ones', async (page) => {
    await withAttachments(page, 'First paragraph.\n\nSecond paragraph.\n', async (server) => {
      const target = editor(page).getByText('Second paragraph.');
      const box = await target.boundingBox();
      await handOver(page, 'drop', pdf, 'report.pdf', 'application/pdf', { x: box.x + box.width - 2, y: box.y + box.height / 2 });
      const name = hashName(pdf, 'pdf');
      await editor(page).getByRole('link', { name: 'report.pdf' }).waitFor();
      assert.deepEqual(fs.readFileSync(path.join(server.dataDir, 'attachments', name)), pdf);
      await page.keyboard.press('Control+s');
      await eventually('the note saved with the link', () =>
        fs.readFileSync(path.join(server.dataDir, 'note.md'), 'utf8') === `First paragraph.\n\nSecond paragraph.[report.pdf](attachments/${name})\n`,
      );
      // One more, used by no note.
      fs.writeFileSync(path.join(server.dataDir, 'attachments', 'unused.png'), png);

      await page.getByRole('button', { name: 'Attachments' }).click();
      const view = page.getByRole('dialog', { name: 'Attachments' });
      const used = view.getByRole('row').filter({ hasText: name });
      await used.getByRole('link', { name: 'note' }).waitFor();
      assert.match(await used.textContent(), /\d+ B/);
      assert.equal(await used.getByRole('button').count(), 0);
      await view.getByRole('button', { name: 'Delete unused.png' }).click();
      await eventually('the unused file deleted', () => !fs.existsSync(path.join(server.dataDir, 'attachments', 'unused.png')));
      await eventually('the list without it', async () => (await view.getByRole('row').count()) === 2);
      assert.ok(fs.existsSync(path.join(server.dataDir, 'attachments', name)));
    });
  });

  test('a picture pasted into the source view is inserted as its Markdown at the caret', async (page) => {
    await withAttachments(page, 'Line one.\n', async (server) => {
      await page.getByRole('button', { name: 'Source' }).click();
      const source = page.getByLabel('Markdown source');
      await source.focus();
      await page.keyboard.press('Control+End');
      await handOver(page, 'paste', png, 'image.png', 'image/png', undefined, source);
      const name = hashName(png, 'png');
      await eventually('the Markdown in the source', async () => (await sourceText(source)) === `Line one.\n![](attachments/${name})`);
      assert.deepEqual(fs.readFileSync(path.join(server.dataDir, 'attachments', name)), png);
      await page.keyboard.press('Control+s');
      await eventually('the note saved', () => fs.readFileSync(path.join(server.dataDir, 'note.md'), 'utf8') === `Line one.\n![](attachments/${name})`);
    });
  });

  test('without INKROVE_ATTACHMENTS a pasted picture says how to turn it on and inserts nothing', async (page) => {
    ctx.write('plain.md', 'Nothing to add.\n');
    await ctx.openDocument(page, 'plain.md');
    await editor(page).getByText('Nothing to add.').click();
    await handOver(page, 'paste', png, 'image.png', 'image/png');
    const notice = page.getByRole('alert').filter({ hasText: 'INKROVE_ATTACHMENTS=on' });
    await notice.waitFor();
    assert.match(await notice.textContent(), /attachments are turned off on this server/);
    assert.equal(await editor(page).locator('img').count(), 0);
    assert.equal(await editor(page).locator('.attachment-upload').count(), 0);
    assert.equal(await ctx.saveState(page), 'saved');
    assert.equal(ctx.read('plain.md'), 'Nothing to add.\n');
    assert.equal(fs.existsSync(ctx.file('attachments')), false);
    // The view says the same.
    await page.getByRole('button', { name: 'Attachments' }).click();
    await page.getByRole('dialog', { name: 'Attachments' }).getByText('Attachments are turned off on this server').waitFor();
  });
}
