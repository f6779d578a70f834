// Tones as real notes: a square wave, as a small speaker sounds, at the tone's pitch and for
// its length. Browsers let a page make sound only after the student has pressed a key or
// clicked, so the player starts then; tones before it are not heard (the program keeps its
// own time either way). With the sound turned off no note is made at all.
export function createSpeaker() {
  let audio = null;
  let enabled = true;

  function start() {
    if (!enabled) return;
    if (!audio) {
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return;
      audio = new Context();
    }
    if (audio.state === 'suspended') audio.resume();
  }

  function setEnabled(on) {
    enabled = Boolean(on);
    if (!enabled && audio && audio.state === 'running') audio.suspend();
  }

  function tone(hz, ms) {
    if (!enabled || !audio || audio.state !== 'running') return;
    if (!(hz >= 20 && hz <= 20000) || !(ms > 0 && ms <= 10000)) return;
    const now = audio.currentTime, end = now + ms / 1000;
    const osc = audio.createOscillator();
    const gain = audio.createGain();
    osc.type = 'square';
    osc.frequency.value = hz;
    // Short ramps at both ends: a square wave switched on and off at once clicks.
    gain.gain.setValueAtTime(0, now);
    gain.gain.linearRampToValueAtTime(0.06, now + 0.004);
    gain.gain.setValueAtTime(0.06, Math.max(now + 0.004, end - 0.004));
    gain.gain.linearRampToValueAtTime(0, end);
    osc.connect(gain).connect(audio.destination);
    osc.start(now);
    osc.stop(end + 0.01);
  }

  return { start, tone, setEnabled, enabled: () => enabled };
}
