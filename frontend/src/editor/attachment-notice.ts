/**
 * The line above an editor that says what became of a pasted or dropped
 * file: why it was not stored (role "alert", until dismissed or the next
 * file is stored), or how far an upload has got (role "status").
 */
import './attachments.css';

type Role = 'alert' | 'status';

/** Shows `text` above `editor` (its DOM element), or removes the line of that role when `text` is null. */
export function showAttachmentNotice(editor: HTMLElement, text: string | null, role: Role = 'alert'): void {
  const host = editor.parentElement;
  if (!host) return;
  let notice = host.querySelector<HTMLElement>(`:scope > .attachment-notice[role="${role}"]`);
  if (text === null) {
    notice?.remove();
    return;
  }
  if (!notice) {
    notice = document.createElement('div');
    notice.className = `attachment-notice banner${role === 'alert' ? ' error' : ''}`;
    notice.setAttribute('role', role);
    notice.append(document.createElement('span'));
    if (role === 'alert') {
      const dismiss = document.createElement('button');
      dismiss.type = 'button';
      dismiss.className = 'link';
      dismiss.textContent = 'Dismiss';
      dismiss.addEventListener('click', () => notice?.remove());
      notice.append(dismiss);
    }
    host.insertBefore(notice, editor);
  }
  notice.querySelector('span')!.textContent = text;
}
