import * as bridge from '../../../src/boot/bridge';
import * as events from '../../../src/boot/events';
import { pickFolder } from '../../../src/shared/roots/pickFolder';

(window as any).__probe = { ...bridge, ...events, pickFolder };
