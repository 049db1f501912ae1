import { createContext, useContext } from 'react';
import type { Api } from '../lib/api';

/**
 * What the panels around a document ask of the app, without every component
 * between them passing it on: the API, opening a document at a line, and
 * the app's dialogs for tags and history.
 */
export interface AppActions {
  api: Api;
  /** Opens `name`; with `line`, scrolls there and marks the words of `query`. */
  openAt(name: string, line?: number, query?: string): void;
  /** The tags view, with `tag`'s documents listed when given. */
  showTags(tag?: string): void;
  /** The open document's history. */
  showHistory(): void;
  /** The open document's whole text as shown now, or null. */
  text(): string | null;
}

export const AppActionsContext = createContext<AppActions | null>(null);

export function useAppActions(): AppActions | null {
  return useContext(AppActionsContext);
}
