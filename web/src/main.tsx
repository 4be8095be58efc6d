import { createRoot } from 'react-dom/client';
import { preparePage } from './boot/loadPage';
import { App } from './app/App';
import './styles/index.css';

preparePage();
createRoot(document.getElementById('root')!).render(<App />);
