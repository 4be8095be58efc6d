import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { activeLocaleTexts, afterFirstPaint, preparePage, stopPage, finishLoading } from './boot/loadPage';
import { App } from './app/App';
import { preloadConversation } from './shell/lazyConversation';
import { markStart } from './boot/startMarks';
import './styles/index.css';

function start() {
  preparePage();
  const root = createRoot(document.getElementById('root')!);
  // The splash is in the document when the script ends, so the first paint shows it and the
  // work left for after the load does not run ahead of it.
  flushSync(() => root.render(<App />));
  markStart('frame');
  // What the conversation needs beyond the first paint is fetched once that paint is out.
  afterFirstPaint(() => void preloadConversation());
  finishLoading(() => root.unmount());
}

const texts = activeLocaleTexts();
if (texts) texts.then(start).catch(stopPage);
else start();
