import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { httpApi } from './lib/api';
import { holdTabLock } from './lib/tabs';
import './styles.css';

// While this tab lives its drafts are its own; other tabs offer them only once it is closed.
holdTabLock();

// The built files are kept by a service worker, so the editor opens while the server is away.
if (import.meta.env.PROD && 'serviceWorker' in navigator) {
  window.addEventListener('load', () => void navigator.serviceWorker.register('./sw.js').catch(() => {}));
}

// A link to a document will need the editor: fetch it while the page starts.
if (window.location.hash.length > 2) void import('./editor/markdown-editor');

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App api={httpApi()} />
  </StrictMode>,
);
