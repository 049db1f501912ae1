import { describe, expect, test } from 'vitest';
import { renameDocument } from '../src/lib/rename';
import { FakeApi } from './fake-api';

describe('rename', () => {
  const setup = () => {
    const api = new FakeApi();
    api.files.set('old.md', 'server copy');
    return api;
  };

  test('creates the new document with the content, then deletes the old one', async () => {
    const api = setup();
    expect(await renameDocument(api, 'old.md', 'new.md', 'my text')).toEqual({ ok: true });
    expect([...api.files]).toEqual([['new.md', 'my text']]);
    expect(api.calls).toEqual(['read new.md', 'create new.md', 'read new.md', 'remove old.md']);
  });

  const failures = [
    { what: 'create fails: old document untouched', method: 'create', stage: 'create', files: [['old.md', 'server copy']] },
    { what: 'read-back fails: old document untouched', method: 'read', at: 2, stage: 'create', files: [['old.md', 'server copy'], ['new.md', 'my text']] },
    { what: 'delete fails: content is in both', method: 'remove', stage: 'delete', files: [['old.md', 'server copy'], ['new.md', 'my text']] },
  ] as const;
  test.each(failures)('$what', async (c) => {
    const api = setup();
    if ('at' in c) {
      // Fail the second read (the read-back), not the existence check.
      const read = api.read.bind(api);
      let n = 0;
      api.read = async (name) => {
        if (++n === c.at) throw new Error('network down');
        return read(name);
      };
    } else {
      api.failures.push({ method: c.method, error: 'disk full' });
    }
    const result = await renameDocument(api, 'old.md', 'new.md', 'my text');
    expect(result.ok).toBe(false);
    if (!result.ok) {
      expect(result.stage).toBe(c.stage);
      expect(result.error).not.toBe('');
    }
    expect(new Map(api.files)).toEqual(new Map(c.files));
  });

  test('refuses to replace an existing document', async () => {
    const api = setup();
    api.files.set('new.md', 'someone else');
    const result = await renameDocument(api, 'old.md', 'new.md', 'my text');
    expect(result).toMatchObject({ ok: false, stage: 'exists' });
    expect(api.files.get('new.md')).toBe('someone else');
    expect(api.files.get('old.md')).toBe('server copy');
  });
});
