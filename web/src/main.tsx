import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { activeLocaleTexts, preparePage, stopPage, finishLoading } from './boot/loadPage';
import { App } from './app/App';
import './styles/index.css';

function start() {
  preparePage();
  const root = createRoot(document.getElementById('root')!);
  // The splash is in the document when the script ends, so the first paint shows it and the
  // work left for after the load does not run ahead of it.
  flushSync(() => root.render(<App />));
  finishLoading(() => root.unmount());
}

const texts = activeLocaleTexts();
if (texts) texts.then(start).catch(stopPage);
else start();
