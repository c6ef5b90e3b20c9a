// The launcher's control interface as the panel speaks it: the token, JSON requests and
// the event stream. The token never travels in a URL: it arrives in the address's
// fragment (which browsers do not send), moves to this tab's sessionStorage and is sent
// only in the Authorization header.

const TOKEN_KEY = 'dsl-control-token';

// Takes the token out of the address bar, keeping it for this tab only.
export function takeToken() {
  const fragment = new URLSearchParams(location.hash.slice(1));
  const fromAddress = fragment.get('token');
  if (fromAddress !== null) {
    sessionStorage.setItem(TOKEN_KEY, fromAddress);
    history.replaceState(null, '', location.pathname + location.search);
  }
  return sessionStorage.getItem(TOKEN_KEY) || '';
}

export function forgetToken() {
  sessionStorage.removeItem(TOKEN_KEY);
}

// An answer the panel can show: the HTTP status, the JSON body (or null) and a text for
// the operator when the request failed.
export class Answer {
  constructor(status, body, problem) {
    this.status = status;
    this.body = body;
    this.problem = problem;
  }
  get ok() { return this.status >= 200 && this.status < 300; }
}

export class ControlApi {
  constructor(token, onUnauthorized) {
    this.token = token;
    this.onUnauthorized = onUnauthorized;
  }

  headers(withBody) {
    const headers = { Authorization: 'Bearer ' + this.token };
    if (withBody) headers['Content-Type'] = 'application/json';
    return headers;
  }

  // Never throws: a lost connection is an answer with status 0.
  async request(method, path, body) {
    let response;
    try {
      response = await fetch(path, {
        method,
        headers: this.headers(body !== undefined),
        body: body === undefined ? undefined : JSON.stringify(body),
        cache: 'no-store',
        credentials: 'omit',
      });
    } catch (error) {
      return new Answer(0, null, 'The launcher cannot be reached: ' + error.message);
    }
    let json = null;
    try {
      json = await response.json();
    } catch (error) {
      json = null;
    }
    if (response.status === 401) this.onUnauthorized();
    let problem = '';
    if (!response.ok) {
      problem = json && typeof json.error === 'string' ? json.error : 'The launcher answered ' + response.status;
    }
    return new Answer(response.status, json, problem);
  }

  get(path) { return this.request('GET', path); }
  post(path, body) { return this.request('POST', path, body === undefined ? {} : body); }
  patch(path, body) { return this.request('PATCH', path, body); }
}

// Splits Server-Sent Events out of the text as it arrives; keeps an unfinished event.
export class EventParser {
  constructor(onEvent) {
    this.onEvent = onEvent;
    this.buffer = '';
  }

  push(text) {
    // A CR at the end of a piece may be the first half of a CR LF.
    this.buffer = (this.buffer + text).replace(/\r\n|\r(?=.)/gs, '\n');
    let end;
    while ((end = this.buffer.indexOf('\n\n')) >= 0) {
      const block = this.buffer.slice(0, end);
      this.buffer = this.buffer.slice(end + 2);
      this.dispatch(block);
    }
  }

  dispatch(block) {
    let name = 'message';
    const data = [];
    for (const line of block.split('\n')) {
      if (line === '' || line.startsWith(':')) continue;  // keep-alive comments
      const colon = line.indexOf(':');
      const field = colon < 0 ? line : line.slice(0, colon);
      let value = colon < 0 ? '' : line.slice(colon + 1);
      if (value.startsWith(' ')) value = value.slice(1);
      if (field === 'event') name = value;
      else if (field === 'data') data.push(value);
    }
    if (data.length === 0) return;
    try {
      this.onEvent(name, data.join('\n'));
    } catch (error) {
      // A fault in showing one event must not cost the stream.
      console.error(error);
    }
  }
}

const STREAM_SILENCE_MS = 45000;  // the launcher sends a keep-alive every 15 s
const RETRY_FIRST_MS = 1000;
const RETRY_MOST_MS = 15000;

// Follows /api/v1/events with fetch (EventSource cannot send the token), reconnecting
// with a growing pause. `report` hears 'live', ('retry', seconds, attempt) and
// ('unauthorized').
export class EventFollower {
  constructor(api, onEvent, report) {
    this.api = api;
    this.onEvent = onEvent;
    this.report = report;
    this.stopped = false;
    this.controller = null;
  }

  stop() {
    this.stopped = true;
    if (this.controller) this.controller.abort();
  }

  async run() {
    let attempt = 0;
    while (!this.stopped) {
      const outcome = await this.followOnce(() => { attempt = 0; });
      if (this.stopped || outcome === 'unauthorized') return;
      attempt += 1;
      const pause = Math.min(RETRY_FIRST_MS * 2 ** (attempt - 1), RETRY_MOST_MS);
      this.report('retry', Math.round(pause / 1000), attempt);
      await new Promise((resolve) => setTimeout(resolve, pause));
    }
  }

  async followOnce(onLive) {
    this.controller = new AbortController();
    let silence = 0;
    const arm = () => {
      clearTimeout(silence);
      silence = setTimeout(() => this.controller.abort(), STREAM_SILENCE_MS);
    };
    try {
      arm();
      const response = await fetch('/api/v1/events', {
        headers: this.api.headers(false),
        cache: 'no-store',
        credentials: 'omit',
        signal: this.controller.signal,
      });
      if (response.status === 401) {
        this.api.onUnauthorized();
        this.report('unauthorized');
        return 'unauthorized';
      }
      if (!response.ok || !response.body) return 'failed';
      onLive();
      this.report('live');
      const parser = new EventParser(this.onEvent);
      const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
      for (;;) {
        arm();
        const { value, done } = await reader.read();
        if (done) return 'ended';
        parser.push(value);
      }
    } catch (error) {
      return 'failed';
    } finally {
      clearTimeout(silence);
    }
  }
}
