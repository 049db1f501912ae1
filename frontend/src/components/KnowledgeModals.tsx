import './knowledge.css';
import type { DocumentHandle } from './DocumentPane';
import type { TrashEntry } from '../lib/history-store';
import { templatesOf } from '../lib/templates';
import HistoryPanel from './HistoryPanel';
import TagsView from './TagsView';
import TemplateDialog from './TemplateDialog';
import TrashView from './TrashView';

export type KnowledgeModal = 'tags' | 'history' | 'trash' | 'template';

/** The dialogs of tags, history, recently deleted and templates: one chunk, loaded when the first of them opens. */
export default function KnowledgeModals(props: {
  modal: KnowledgeModal;
  open: string | null;
  doc: DocumentHandle | null;
  files: string[];
  tag?: string;
  onOpenAt(name: string, line: number, query: string): void;
  onRestoreDeleted(entry: TrashEntry): Promise<string | null>;
  onFromTemplate(template: string, name: string): Promise<string | null>;
  onClose(): void;
}) {
  const { modal, open, doc, onClose } = props;
  if (modal === 'tags') return <TagsView initial={props.tag} onOpen={props.onOpenAt} onClose={onClose} />;
  if (modal === 'trash') return <TrashView onRestore={props.onRestoreDeleted} onClose={onClose} />;
  if (modal === 'template') return <TemplateDialog templates={templatesOf(props.files)} onSubmit={props.onFromTemplate} onClose={onClose} />;
  const current = doc?.text() ?? null;
  if (!open || !doc || current === null) return null;
  return (
    <HistoryPanel
      name={open}
      current={current}
      onRestore={(text) => {
        onClose();
        doc.restoreText(text);
      }}
      onClose={onClose}
    />
  );
}
