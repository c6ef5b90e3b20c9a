// The server's log as it grows: the newest part read at first, then the events' text
// appended, with a catch-up read whenever an event does not follow on from what is shown
// (a reconnection, a missed event). Only the newest few MiB stay on the page.

const KEEP_CHARS = 3 * 1024 * 1024;
const KEEP_BYTES = KEEP_CHARS;       // how far back the first read starts
const MERGE_BELOW = 64 * 1024;       // small pieces join the last text node
const CATCH_UP_READS = 64;           // at most this many 1 MiB reads in one catch-up

const $ = (id) => document.getElementById(id);
const encoder = new TextEncoder();

export class LogView {
  constructor(api) {
    this.api = api;
    this.pre = $('log');
    this.next = null;      // the byte offset after what is shown; null before the first read
    this.kept = 0;         // characters on the page
    this.paused = false;
    this.syncing = false;
    this.again = false;
    this.noteIsProblem = false;
    $('log-pause').addEventListener('click', () => this.setPaused(!this.paused));
  }

  setPaused(paused) {
    this.paused = paused;
    const button = $('log-pause');
    button.setAttribute('aria-pressed', String(paused));
    button.textContent = paused ? 'Resume scrolling' : 'Pause scrolling';
    if (!paused) this.scrollToEnd();
  }

  // An event {offset, next, restarted, text} from the stream; offsets count the file's bytes.
  onEvent(event) {
    if (this.next === null || this.syncing) {
      this.sync();
      return;
    }
    if (event.restarted) {
      this.markNewRun();
      this.next = 0;
    }
    const end = typeof event.next === 'number' ? event.next : event.offset + encoder.encode(event.text).length;
    if (event.offset === this.next) {
      this.append(event.text);
      this.next = end;
    } else if (end > this.next) {
      this.sync();
    }
  }

  // Reads what is missing; an event that arrives meanwhile asks for one more pass.
  async sync() {
    if (this.syncing) {
      this.again = true;
      return;
    }
    this.syncing = true;
    try {
      do {
        this.again = false;
        await this.catchUp();
      } while (this.again);
    } finally {
      this.syncing = false;
    }
  }

  async catchUp() {
    let from = this.next === null ? 0 : this.next;
    let skipPartLine = false;
    for (let read = 0; read < CATCH_UP_READS; read += 1) {
      const answer = await this.api.get('/api/v1/log?from=' + from);
      if (!answer.ok || !answer.body) {
        this.note(answer.problem || 'The log could not be read', true);
        return;
      }
      if (this.noteIsProblem) this.note('');
      const log = answer.body;
      if (this.next === null && log.size - log.from > KEEP_BYTES) {
        from = log.size - KEEP_BYTES;
        skipPartLine = true;
        this.next = from;
        this.note(`Showing the newest ${Math.round(KEEP_BYTES / 1048576)} MiB of the log.`);
        continue;
      }
      if (log.restarted && this.next !== null && this.next > 0) this.markNewRun();
      let text = log.text;
      if (skipPartLine) {
        text = text.slice(text.indexOf('\n') + 1);
        skipPartLine = false;
      }
      this.append(text);
      this.next = log.next;
      from = log.next;
      if (log.next >= log.size || log.text === '') return;
    }
  }

  markNewRun() {
    this.note('');
    if (this.kept > 0) this.append('\n――― The server began a new log ―――\n');
  }

  note(text, problem = false) {
    this.noteIsProblem = problem;
    const note = $('log-note');
    note.textContent = text;
    note.classList.toggle('error', problem);
  }

  append(text) {
    if (text === '') return;
    const last = this.pre.lastChild;
    if (last && last.nodeType === Node.TEXT_NODE && last.length < MERGE_BELOW) last.appendData(text);
    else this.pre.appendChild(document.createTextNode(text));
    this.kept += text.length;
    this.trim();
    if (!this.paused) this.scrollToEnd();
  }

  // Drops the oldest text, whole lines at a time, down to the limit.
  trim() {
    while (this.kept > KEEP_CHARS && this.pre.firstChild) {
      const first = this.pre.firstChild;
      const excess = this.kept - KEEP_CHARS;
      if (first.length <= excess) {
        this.kept -= first.length;
        first.remove();
        continue;
      }
      const lineEnd = first.data.indexOf('\n', excess);
      const cut = lineEnd < 0 ? first.length : lineEnd + 1;
      first.deleteData(0, cut);
      this.kept -= cut;
    }
  }

  scrollToEnd() {
    this.pre.scrollTop = this.pre.scrollHeight;
  }
}
