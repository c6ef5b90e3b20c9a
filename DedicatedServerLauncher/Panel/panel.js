// The panel's start: the token, the first status, then the event stream that keeps the
// state and the log current, with a banner while the launcher cannot be reached.

import { ControlApi, EventFollower, forgetToken, takeToken } from './api.js';
import { LogView } from './log.js';
import { SettingsView } from './settings.js';
import { ServerView } from './status.js';

const FIGURES_EVERY_MS = 5000;

const $ = (id) => document.getElementById(id);

// Nothing of the panel stays on the page: without the token it can do nothing.
function showNoToken(why) {
  $('app').hidden = true;
  $('no-token-why').textContent = why;
  $('no-token').hidden = false;
}

// A Yes/No question as the window's message boxes ask it; Escape and No answer no.
function confirmWith(text) {
  const dialog = $('confirm');
  $('confirm-text').textContent = text;
  dialog.returnValue = '';
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'yes'), { once: true });
    dialog.showModal();
    $('confirm-no').focus();
  });
}

// The header's word for the link; while it is lost, a banner says why and what happens next.
function showLink(link, text) {
  const connection = $('connection');
  connection.dataset.link = link;
  connection.textContent = link === 'live' ? 'Connected' : 'Reconnecting…';
  $('banner').hidden = link !== 'lost';
  if (link === 'lost') $('banner-text').textContent = text;
}

async function start() {
  const token = takeToken();
  if (token === '') {
    showNoToken('This page needs the launcher\'s access token.');
    return;
  }
  let refused = false;
  let follower = null;
  const api = new ControlApi(token, () => {
    refused = true;
    forgetToken();
    if (follower) follower.stop();
    showNoToken('The launcher did not accept this page\'s token: it makes a new one each time it starts.');
  });

  const settings = new SettingsView(api);
  const server = new ServerView(api, confirmWith, settings);
  const log = new LogView(api);
  let lastState = '';
  server.listen((status) => {
    settings.showServerState(status.state);
    // A start or a stop may follow a save in the window: read the settings again then.
    if (lastState !== '' && status.state !== lastState) settings.refresh();
    lastState = status.state;
  });

  const first = await api.get('/api/v1/status');
  if (refused) return;
  $('app').hidden = false;
  if (first.ok) {
    server.show(first.body);
    showLink('live', '');
  } else {
    showLink('lost', first.problem);
    server.setOnline(false);
  }
  settings.load();
  log.sync();

  // Whether the page holds everything that happened up to the stream's start.
  let current = first.ok;
  follower = new EventFollower(api, (name, data) => {
    let event;
    try {
      event = JSON.parse(data);
    } catch (error) {
      return;
    }
    if (name === 'state') server.show(event);
    else if (name === 'log') log.onEvent(event);
  }, (what, seconds, attempt) => {
    if (what === 'live') {
      showLink('live', '');
      server.setOnline(true);
      // What happened while the stream was down: the log's missing part, the settings.
      if (!current) {
        log.sync();
        settings.refresh();
      }
      current = true;
    } else if (what === 'retry') {
      current = false;
      server.setOnline(false);
      showLink('lost', `The connection to the launcher was lost. Trying again in ${seconds} s (attempt ${attempt}).`);
    }
  });
  follower.run();

  // Uptime, memory and load as often as the window refreshes; the launcher answers this
  // from what its last step saw, so it costs next to nothing.
  setInterval(async () => {
    if (!server.online || refused || document.hidden) return;
    const status = await api.get('/api/v1/status');
    if (status.ok) server.showFigures(status.body);
  }, FIGURES_EVERY_MS);
}

start();
