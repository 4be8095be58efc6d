// A sound server of the test's own: PulseAudio with a null sink on a private socket, whose monitor
// is the default microphone, and a sentence spoken by espeak-ng to play into it.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { eventually } from './desktop.mjs';

export async function startSoundServer() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tenvora-e2e-sound-'));
  const socket = path.join(dir, 'native');
  fs.writeFileSync(
    path.join(dir, 'default.pa'),
    [
      'load-module module-null-sink sink_name=speech format=s16le channels=2 rate=48000',
      `load-module module-native-protocol-unix auth-anonymous=1 socket=${socket}`,
      'set-default-source speech.monitor',
      '',
    ].join('\n'),
  );
  fs.mkdirSync(path.join(dir, 'home'));
  const env = { ...process.env, HOME: path.join(dir, 'home'), XDG_RUNTIME_DIR: dir, PULSE_SERVER: `unix:${socket}` };
  const log = fs.openSync(path.join(dir, 'pulse.log'), 'w');
  const server = spawn('pulseaudio', ['-n', '-F', path.join(dir, 'default.pa'), '--daemonize=no', '--exit-idle-time=-1', '--log-target=stderr'], {
    env,
    stdio: ['ignore', log, log],
  });
  const answers = () => {
    try {
      execFileSync('pactl', ['info'], { env, stdio: 'ignore' });
      return true;
    } catch {
      return false;
    }
  };
  await eventually(answers, 'the test sound server', 20000);
  return {
    pulseServer: env.PULSE_SERVER,
    // Renders a sentence with espeak-ng into a WAV file.
    speak(text) {
      const wav = path.join(dir, `spoken-${Date.now()}.wav`);
      execFileSync('espeak-ng', ['-w', wav, text]);
      return wav;
    },
    // Plays a WAV file into the sink; resolves once it has been played.
    play(wav) {
      return new Promise((resolve, reject) => {
        const player = spawn('paplay', ['--device=speech', wav], { env, stdio: 'ignore' });
        player.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`paplay exited with ${code}`))));
      });
    },
    // The recording streams open on the server: an open microphone is one.
    recordings() {
      return execFileSync('pactl', ['list', 'short', 'source-outputs'], { env }).toString().split('\n').filter(Boolean).length;
    },
    stop() {
      server.kill('SIGTERM');
      fs.closeSync(log);
    },
  };
}
