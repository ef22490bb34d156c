// The reader's player for the saved audio: play and pause, 96 waveform bars, a position slider,
// the speed and "Save audio". The waveform is decoded once per audio URL for the page's life.
import { Download, Pause, Play } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { formatClock } from '../bridge/modes';
import { decodesWaveform, flatBars, WAVEFORM_RATE, waveformBars } from './waveform';

const RATES = [1, 1.25, 1.5, 2, 0.75];
const waveforms = new Map<string, Promise<number[]>>();

// The audio is read through the recorder (the page may not fetch its own object URLs), but cached
// under the URL it is played from.
function decode(url: string, durationMs: number, load: () => Promise<Blob>): Promise<number[]> {
  const cached = waveforms.get(url);
  if (cached !== undefined) return cached;
  const decoding = (async () => {
    try {
      const data = await (await load()).arrayBuffer();
      const frames = Math.max(1, Math.ceil((durationMs / 1000) * WAVEFORM_RATE));
      const context = new OfflineAudioContext(1, frames, WAVEFORM_RATE);
      const buffer = await context.decodeAudioData(data);
      return waveformBars(buffer.getChannelData(0));
    } catch {
      return flatBars();
    }
  })();
  waveforms.set(url, decoding);
  return decoding;
}

export function Player(props: { url: string; durationMs: number; load: () => Promise<Blob>; playRequested: boolean; onPlayed(): void; onSave(): void }) {
  const audio = useRef<HTMLAudioElement>(null);
  const [playing, setPlaying] = useState(false);
  const [position, setPosition] = useState(0);
  const [rate, setRate] = useState(0);
  const [bars, setBars] = useState<number[]>(flatBars);
  const canDecode = typeof OfflineAudioContext !== 'undefined';

  useEffect(() => {
    setPlaying(false);
    setPosition(0);
    let current = true;
    if (decodesWaveform(props.url, props.durationMs, canDecode)) {
      void decode(props.url, props.durationMs, props.load).then((b) => current && setBars(b));
    } else setBars(flatBars());
    return () => {
      current = false;
    };
    // The loader belongs to the URL's recording; a new loader for the same URL changes nothing.
  }, [props.url, props.durationMs, canDecode]);

  useEffect(() => {
    if (!props.playRequested || props.url === '') return;
    audio.current?.play().catch(() => {});
    props.onPlayed();
  }, [props.playRequested, props.url, props.onPlayed]);

  const speed = RATES[rate] ?? 1;
  const played = props.durationMs > 0 ? position / props.durationMs : 0;
  return (
    <div className="home-player" role="group" aria-label="saved audio">
      <audio
        ref={audio}
        src={props.url}
        preload="metadata"
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onEnded={() => {
          setPlaying(false);
          setPosition(0);
        }}
        onTimeUpdate={(e) => setPosition(e.currentTarget.currentTime * 1000)}
      />
      <button
        type="button"
        className="icon"
        aria-label={playing ? 'Pause saved audio' : 'Play saved audio'}
        onClick={() => (playing ? audio.current?.pause() : void audio.current?.play().catch(() => setPlaying(false)))}
      >
        {playing ? <Pause aria-hidden="true" size={16} /> : <Play aria-hidden="true" size={16} />}
      </button>
      {/* The slider runs under the bars, never across them. */}
      <div className="home-track">
        <div className="home-wave" aria-hidden="true" data-bars={bars.length}>
          {bars.map((v, i) => (
            <span key={i} className={i / bars.length < played ? 'played' : undefined} style={{ height: `${Math.max(8, v * 100)}%` }} />
          ))}
        </div>
        <input
          type="range"
          aria-label="saved audio position"
          min={0}
          max={props.durationMs}
          step={100}
          value={Math.min(position, props.durationMs)}
          disabled={props.durationMs <= 0}
          onChange={(e) => {
            const ms = Number(e.target.value);
            setPosition(ms);
            if (audio.current !== null) audio.current.currentTime = ms / 1000;
          }}
        />
      </div>
      <span className="home-time">
        {formatClock(position)} / {formatClock(props.durationMs)}
      </span>
      <button
        type="button"
        aria-label={`Playback speed ${speed}×`}
        title="Playback speed"
        onClick={() => {
          const next = (rate + 1) % RATES.length;
          setRate(next);
          if (audio.current !== null) audio.current.playbackRate = RATES[next] ?? 1;
        }}
      >
        {speed}×
      </button>
      <button type="button" onClick={props.onSave}>
        <Download aria-hidden="true" size={14} />
        Save audio
      </button>
    </div>
  );
}
