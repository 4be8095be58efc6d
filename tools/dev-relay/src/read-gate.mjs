// Holds the reading of a device's socket for the relay's own reasons (a stall, a blackhole, a
// bandwidth pause). Once the socket is paused its readable buffer fills, Node stops reading the TCP
// handle, and the kernel's buffers then hold the device's writes back.
//
// ws pauses and resumes the same socket for its own flow control: it resumes it whenever its
// frame parser drains. While the relay holds the socket, that resume only records that ws wants
// data again, and the socket flows once the last hold is let go.
export function readGate(socket) {
  const { pause, resume } = socket;
  const holds = new Set();
  let wanted = socket.readableFlowing !== false;
  socket.pause = function pauseForWs() {
    wanted = false;
    return pause.call(this);
  };
  socket.resume = function resumeForWs() {
    wanted = true;
    if (holds.size === 0) resume.call(this);
    return this;
  };
  return {
    hold(reason) {
      holds.add(reason);
      pause.call(socket);
    },
    release(reason) {
      if (holds.delete(reason) && holds.size === 0 && wanted) resume.call(socket);
    },
    holds: (reason) => holds.has(reason),
  };
}
