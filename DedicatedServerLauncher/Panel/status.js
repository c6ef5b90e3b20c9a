// The server's state, its figures and the window's server buttons: Start/Stop, Restart,
// Update and Broadcast, enabled when the window enables them and with its confirmations.

import { setIcon } from './icons.js';

const STATES = {
  'not-installed': { name: 'Not installed', icon: 'not-installed' },
  stopped: { name: 'Stopped', icon: 'stopped' },
  starting: { name: 'Starting', icon: 'starting' },
  updating: { name: 'Updating', icon: 'updating' },
  running: { name: 'Running', icon: 'running' },
  stopping: { name: 'Stopping', icon: 'stopping' },
  paused: { name: 'Auto-start paused', icon: 'warning' },
  waiting: { name: 'Waiting to start again', icon: 'waiting' },
};

// The states in which the window's Start/Stop button starts the server; the launcher
// takes an update in the same states.
const STARTABLE = new Set(['not-installed', 'stopped', 'paused', 'waiting']);

const $ = (id) => document.getElementById(id);

export function formatDuration(totalSeconds) {
  const seconds = Math.max(0, Math.floor(totalSeconds));
  const days = Math.floor(seconds / 86400);
  const clock = [Math.floor(seconds / 3600) % 24, Math.floor(seconds / 60) % 60, seconds % 60]
    .map((part) => String(part).padStart(2, '0')).join(':');
  return days > 0 ? `${days} d ${clock}` : clock;
}

export function formatBytes(bytes) {
  const units = ['bytes', 'KiB', 'MiB', 'GiB', 'TiB'];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${value} bytes` : `${value.toFixed(1)} ${units[unit]}`;
}

function formatRestart(iso, schedule) {
  if (!iso) return schedule || 'Not planned';
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return iso;
  const minutes = Math.round((at.getTime() - Date.now()) / 60000);
  const local = at.toLocaleString([], { weekday: 'short', hour: '2-digit', minute: '2-digit' });
  if (minutes < 1) return `${local} (now)`;
  const hours = Math.floor(minutes / 60);
  return `${local} (in ${hours > 0 ? hours + ' h ' : ''}${minutes % 60} min)`;
}

export class ServerView {
  // confirm(text) answers true for Yes; edits {has(), reset()} are the settings form's.
  constructor(api, confirm, edits) {
    this.api = api;
    this.confirm = confirm;
    this.edits = edits;
    this.status = null;
    this.receivedAt = 0;
    this.busy = false;  // a command is on its way
    this.online = true;  // false while the launcher cannot be reached: the state shown is old
    this.shownOnce = false;
    this.listeners = [];
    $('start-stop').addEventListener('click', () => this.onStartStop());
    $('restart').addEventListener('click', () => this.onRestart());
    $('update').addEventListener('click', () => this.command('update', 'Update asked: SteamCMD updates the server.'));
    $('broadcast').addEventListener('submit', (event) => {
      event.preventDefault();
      this.onBroadcast();
    });
    setInterval(() => this.tick(), 1000);
  }

  // Others (the settings) hear each new status.
  listen(listener) {
    this.listeners.push(listener);
  }

  show(status) {
    if (!status || typeof status.state !== 'string') return;
    // "Start asked." has said its part once the state moves on; a refusal stays until the next try.
    const message = $('action-message');
    if (this.status && this.status.state !== status.state && message.classList.contains('done')) message.textContent = '';
    this.status = status;
    this.receivedAt = performance.now();
    const state = STATES[status.state] || { name: status.state, icon: 'untested' };
    setIcon($('state-icon'), state.icon);
    $('state-name').textContent = state.name;
    $('state-name').dataset.state = status.state;
    $('status-text').textContent = status.status || '';
    $('fact-name').textContent = status.serverName || '–';
    const version = status.version || {};
    $('fact-version').textContent = version.revision ? `${version.revision}/${version.snapshot || ''}` : '–';
    $('fact-address').textContent = status.externalAddress || 'Unknown';
    $('launcher-version').textContent = status.launcherVersion
      ? `Launcher ${status.launcherVersion}${status.underWine ? ' · server under Wine' : ''}` : '';
    this.showFigures(status);
    this.updateButtons();
    for (const listener of this.listeners) listener(status);
    if (!this.shownOnce) {
      this.shownOnce = true;
      performance.mark('dsl-state-shown');
    }
  }

  // The figures that move every second, from a status asked for now and then; the state
  // itself comes only from events and command answers, which are never older than it.
  showFigures(figures) {
    const status = this.status;
    if (!status) return;
    if (figures !== status) {
      for (const key of ['uptimeSeconds', 'memory', 'cpuLoad', 'schedule', 'nextRestart']) status[key] = figures[key];
      this.receivedAt = performance.now();
    }
    const memory = status.memory;
    $('fact-memory').textContent = memory ? `${formatBytes(memory.workingSet)} (peak ${formatBytes(memory.peak)})` : '–';
    $('fact-cpu').textContent = typeof status.cpuLoad === 'number' ? `${status.cpuLoad.toFixed(1)} %` : '–';
    $('fact-restart').textContent = formatRestart(status.nextRestart, status.schedule);
    this.tick();
  }

  setOnline(online) {
    this.online = online;
    this.updateButtons();
  }

  tick() {
    const status = this.status;
    if (!status) return;
    const running = status.state === 'running' || status.state === 'stopping';
    const seconds = status.uptimeSeconds + (running ? (performance.now() - this.receivedAt) / 1000 : 0);
    $('fact-uptime').textContent = running ? formatDuration(seconds) : '–';
  }

  updateButtons() {
    const state = this.status ? this.status.state : '';
    const running = state === 'running';
    const button = $('start-stop');
    const stops = running || state === 'stopping';
    button.lastElementChild.textContent = stops ? 'Stop' : 'Start';
    button.classList.toggle('danger', stops);
    setIcon(button.firstElementChild, stops ? 'stop' : 'start');
    const held = this.busy || !this.online;
    button.disabled = held || !(running || STARTABLE.has(state));
    $('restart').disabled = held || !running;
    $('update').disabled = held || !STARTABLE.has(state);
    const canBroadcast = this.online && running && this.status.rconEnabled === true;
    $('broadcast-text').disabled = !canBroadcast;
    $('broadcast-send').disabled = this.busy || !canBroadcast;
    $('broadcast-text').placeholder = canBroadcast || !this.status ? 'Type here the message you wish to send to all players'
      : running ? 'RCON is not enabled in the settings' : 'The server is not running';
  }

  async onStartStop() {
    if (this.status && this.status.state === 'running') {
      await this.command('stop', 'Stop asked: the server shuts down.');
      return;
    }
    if (this.edits.has()) {
      if (!(await this.confirm('You have unsaved changes, starting the server will reset the values.\r\n'
        + 'Do you want to continue and lose your changes?'))) return;
      this.edits.reset();
    }
    await this.command('start', 'Start asked.');
  }

  async onRestart() {
    if (await this.confirm('Are you sure you want to restart the Server?')) {
      await this.command('restart', 'Restart asked: the server stops and starts again.');
    }
  }

  async command(name, doneText) {
    const message = $('action-message');
    this.busy = true;
    this.updateButtons();
    message.className = 'message';
    message.textContent = '';
    const answer = await this.api.post('/api/v1/server/' + name);
    this.busy = false;
    if (answer.body) this.show(answer.body);
    this.updateButtons();
    message.className = answer.ok ? 'message done' : 'message error';
    message.textContent = answer.ok ? doneText : answer.problem;
  }

  async onBroadcast() {
    const input = $('broadcast-text');
    const message = $('broadcast-message');
    const text = input.value;
    message.className = 'message error';
    // As the window's Broadcast: an empty message is not sent, and the box keeps its text.
    if (text === '') {
      message.textContent = 'Type a message first.';
      input.focus();
      return;
    }
    this.busy = true;
    this.updateButtons();
    message.textContent = '';
    const answer = await this.api.post('/api/v1/rcon/broadcast', { message: text });
    this.busy = false;
    if (answer.body) this.show(answer.body);
    this.updateButtons();
    if (answer.ok) {
      message.className = 'message done';
      message.textContent = `Sent: ${text}`;
    } else {
      message.textContent = answer.problem;
    }
  }
}
