import { createRoot } from 'react-dom/client';
import { activeLocaleTexts, preparePage, stopPage, finishLoading } from './boot/loadPage';
import { App } from './app/App';
import './styles/index.css';

function start() {
  preparePage();
  const root = createRoot(document.getElementById('root')!);
  root.render(<App />);
  finishLoading(() => root.unmount());
}

const texts = activeLocaleTexts();
if (texts) texts.then(start).catch(stopPage);
else start();
