import * as bridge from '../../../src/boot/bridge';
import * as events from '../../../src/boot/events';

(window as any).__probe = { ...bridge, ...events };
