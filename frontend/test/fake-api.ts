import { ApiError, type Api } from '../src/lib/api';

/** An in-memory file API with the server's replies, and switches to make calls fail. */
export class FakeApi implements Api {
  files = new Map<string, string>();
  /** Calls (by method name) that fail with the given error text, once each. */
  failures: Array<{ method: keyof Api; error: string; status?: number }> = [];
  calls: string[] = [];

  private check(method: keyof Api, name = ''): void {
    this.calls.push(`${method} ${name}`.trim());
    const i = this.failures.findIndex((f) => f.method === method);
    if (i >= 0) {
      const [f] = this.failures.splice(i, 1);
      throw new ApiError(f.status ?? 500, f.error);
    }
  }

  async list(): Promise<string[]> {
    this.check('list');
    return [...this.files.keys()].sort();
  }
  async read(name: string): Promise<string> {
    this.check('read', name);
    const content = this.files.get(name);
    if (content === undefined) throw new ApiError(404, 'file not found');
    return content;
  }
  async create(name: string, content: string): Promise<void> {
    this.check('create', name);
    this.files.set(name, content);
  }
  async write(name: string, content: string): Promise<void> {
    this.check('write', name);
    this.files.set(name, content);
  }
  async remove(name: string): Promise<void> {
    this.check('remove', name);
    if (!this.files.delete(name)) throw new ApiError(404, 'file not found');
  }
}
