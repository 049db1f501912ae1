// @vitest-environment node
import { describe, expect, test } from 'vitest';
import {
  attachmentExtension,
  attachmentMarkdown,
  attachmentName,
  attachmentOverview,
  formatSize,
  notesUsing,
  pasteIsFiles,
  progressText,
  storeFile,
  uploadMessage,
  uploadResult,
} from '../src/lib/attachments';

describe('attachment extensions', () => {
  const cases: Array<{ type: string; file: string; ext: string | null }> = [
    { type: 'image/png', file: 'image.png', ext: 'png' },
    { type: 'image/jpeg', file: 'photo.JPEG', ext: 'jpg' },
    { type: 'image/svg+xml', file: 'x', ext: 'svg' },
    { type: 'application/pdf', file: 'report.pdf', ext: 'pdf' },
    // No type (some drops): the name decides.
    { type: '', file: 'Scan.PDF', ext: 'pdf' },
    { type: '', file: 'photo.jpeg', ext: 'jpg' },
    { type: '', file: 'picture.avif', ext: 'avif' },
    { type: 'image/bmp', file: 'old.bmp', ext: null },
    { type: 'text/html', file: 'page.html', ext: null },
    { type: '', file: 'archive.zip', ext: null },
    { type: '', file: 'png', ext: null },
  ];
  test.each(cases)('$type $file', ({ type, file, ext }) => expect(attachmentExtension(type, file)).toBe(ext));
});

test('a name is the first 16 hex digits of the SHA-256, so equal content gets one name', async () => {
  const abc = new TextEncoder().encode('abc').buffer;
  // SHA-256("abc") = ba7816bf8f01cfea414140de5dae2223...
  expect(await attachmentName(abc, 'png')).toBe('ba7816bf8f01cfea.png');
  expect(await attachmentName(new TextEncoder().encode('abc').buffer, 'pdf')).toBe('ba7816bf8f01cfea.pdf');
  expect(await attachmentName(new TextEncoder().encode('abd').buffer, 'png')).not.toBe('ba7816bf8f01cfea.png');
});

test.each([
  { name: 'ba7816bf8f01cfea.png', file: 'image.png', markdown: '![](attachments/ba7816bf8f01cfea.png)' },
  { name: 'ba7816bf8f01cfea.svg', file: '', markdown: '![](attachments/ba7816bf8f01cfea.svg)' },
  { name: 'ba7816bf8f01cfea.pdf', file: 'Report [draft].pdf', markdown: '[Report \\[draft\\].pdf](attachments/ba7816bf8f01cfea.pdf)' },
  { name: 'ba7816bf8f01cfea.pdf', file: '', markdown: '[ba7816bf8f01cfea.pdf](attachments/ba7816bf8f01cfea.pdf)' },
])('Markdown of $name from "$file"', ({ name, file, markdown }) => expect(attachmentMarkdown(name, file)).toBe(markdown));

describe('upload replies', () => {
  const cases: Array<{ what: string; status: number; body: string; message: string | null }> = [
    { what: 'stored', status: 200, body: '{"message":"attachment saved","name":"a.png"}\n', message: null },
    // Attachments off: the path is the static files', which answer in plain text.
    { what: 'attachments off', status: 404, body: '404 page not found\n', message: expect.stringContaining('INKROVE_ATTACHMENTS=on') as unknown as string },
    { what: 'too large', status: 413, body: '{"error":"attachment too large: the limit is 1024 bytes"}\n', message: '“big.png” was not stored: attachment too large: the limit is 1024 bytes.' },
    { what: 'wrong type', status: 400, body: '{"error":"content is not of the type its name gives (.png)"}\n', message: '“big.png” was not stored: content is not of the type its name gives (.png).' },
    { what: 'a password prompt refused', status: 401, body: '401 Unauthorized\n', message: '“big.png” was not stored: 401.' },
    { what: 'no connection', status: 0, body: '', message: '“big.png” was not stored: the server cannot be reached.' },
  ];
  test.each(cases)('$what', ({ status, body, message }) => {
    const result = uploadResult(status, body, 'a.png');
    expect(result.ok).toBe(message === null);
    expect(uploadMessage(result, 'big.png')).toEqual(message);
  });
});

test('notes using an attachment are found by its link, also percent-encoded', () => {
  const uses = notesUsing(
    ['ba7816bf8f01cfea.png', 'my photo.jpg', 'unused.pdf'],
    [
      { name: 'z.md', content: 'See ![](attachments/ba7816bf8f01cfea.png).' },
      { name: 'a.md', content: '![x](attachments/ba7816bf8f01cfea.png "t")\n![](attachments/my%20photo.jpg)' },
      // The name alone is no link; a longer name that holds the link counts (kept rather than lost).
      { name: 'b.md', content: 'ba7816bf8f01cfea.png and attachments/unused.pdf.bak' },
    ],
  );
  expect(Object.fromEntries(uses)).toEqual({
    'ba7816bf8f01cfea.png': ['a.md', 'z.md'],
    'my photo.jpg': ['a.md'],
    'unused.pdf': ['b.md'],
  });
});

test('the overview reads notes missing from the local index from the server, and names those it cannot read', async () => {
  const overview = await attachmentOverview(
    async () => [
      { name: 'a.png', size: 10 },
      { name: 'b.png', size: 20 },
    ],
    ['kept.md', 'server.md', 'gone.md'],
    async (names) => names.filter((n) => n === 'kept.md').map((name) => ({ name, content: '![](attachments/a.png)' })),
    async (name) => {
      if (name === 'gone.md') throw new Error('file not found');
      return '![](attachments/b.png)';
    },
  );
  expect(overview).toEqual({
    rows: [
      { name: 'a.png', size: 10, usedIn: ['kept.md'] },
      { name: 'b.png', size: 20, usedIn: ['server.md'] },
    ],
    unread: ['gone.md'],
  });
  expect(await attachmentOverview(async () => null, ['a.md'], async () => [], async () => '')).toBeNull();
});

test.each([
  [0, '0 B'],
  [1023, '1023 B'],
  [1024, '1.0 KB'],
  [15 * 1024, '15 KB'],
  [3.5 * 1024 * 1024, '3.5 MB'],
  [5 * 1024 ** 3, '5.0 GB'],
])('size %d reads %s', (bytes, text) => expect(formatSize(bytes)).toBe(text));

test('progress is shown for large files only', () => {
  expect(progressText('a.png', 1000, 0.5)).toBe('Uploading a.png…');
  expect(progressText('a.png', 4 << 20, 0.425)).toBe('Uploading a.png… 42%');
});

test('a file is stored under its content hash, or not with the reason to show', async () => {
  const sent: string[] = [];
  const upload = async (name: string) => {
    sent.push(name);
    return name.endsWith('.pdf') ? uploadResult(413, '{"error":"attachment too large: the limit is 10 bytes"}', name) : uploadResult(200, '{}', name);
  };
  const file = (text: string, name: string, type: string) => new File([text], name, { type });
  expect(await storeFile(file('abc', 'a.png', 'image/png'), () => {}, upload)).toEqual({ ok: true, name: 'ba7816bf8f01cfea.png' });
  expect(await storeFile(file('abc', 'big.pdf', 'application/pdf'), () => {}, upload)).toEqual({
    ok: false,
    message: '“big.pdf” was not stored: attachment too large: the limit is 10 bytes.',
  });
  expect(await storeFile(file('PK', 'a.zip', 'application/zip'), () => {}, upload)).toEqual({ ok: false, message: expect.stringContaining('cannot be attached') });
  expect(sent).toEqual(['ba7816bf8f01cfea.png', 'ba7816bf8f01cfea.pdf']);
});

describe('pasted files or pasted text', () => {
  const cases: Array<{ what: string; html: string; text: string; files: boolean }> = [
    { what: 'a screenshot', html: '', text: '', files: true },
    { what: 'an image copied from a page', html: '<meta charset="utf-8"><img src="https://example.com/a.png" alt="">', text: '', files: true },
    { what: 'a selection from an office program', html: '<html><style>p { margin: 0 }</style><body><p>Quarterly figures</p></body></html>', text: 'Quarterly figures', files: false },
    { what: 'HTML with text only', html: '<p>Some <b>words</b></p>', text: '', files: false },
    { what: 'plain text beside the picture', html: '', text: 'caption', files: false },
    { what: 'only spaces around the image', html: '<p>&nbsp;<img src="x"> </p>', text: '  ', files: true },
  ];
  test.each(cases)('$what', ({ html, text, files }) => expect(pasteIsFiles(html, text)).toBe(files));
});
