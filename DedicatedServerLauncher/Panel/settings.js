// The settings form: the window's groups and fields, each field's check icon and reason
// from the launcher's own rules (asked again as the operator types), and Save enabled
// only when something changed and nothing fails, as the window's "Save Changes".

import { makeIcon, showCheck } from './icons.js';

const CHECK_DELAY_MS = 250;

// The window's grey hints for its edits.
const HINTS = {
  ServerName: 'Name of your server, will appear in the server browser',
  ServerPassword: 'This will be asked to anyone trying to join the server',
  AdminPassword: 'Password to access the in-game admin settings page',
  DedicatedServerLauncherModList: 'Comma separated list of mod id (from the Workshop), or local .pak path',
  Port: 'Default: 7777',
  GameServerQueryPort: 'Default: 27015',
  DedicatedServerLauncherMultihomeIP: 'Multihome IP',
  RconPort: 'Default: 25575',
  RconPassword: 'Remote Console Password',
  DedicatedServerLauncherAutoRestartWarningMessage1: 'First Rcon message before shutdown',
  DedicatedServerLauncherAutoRestartWarningMessage2: 'Second Rcon message before shutdown',
  DedicatedServerLauncherAutoRestartWarningMessage3: 'Third Rcon message before shutdown',
};

// The fields beside which the window always shows its check icon; the others show one
// only when their rule has something to say.
const ALWAYS_ICON = new Set(['ServerName', 'ServerPassword', 'AdminPassword', 'MaxPlayers', 'NetServerMaxTickRate',
  'DedicatedServerLauncherModList', 'DedicatedServerLauncherMultihomeIP']);

const BRANCHES = [
  ['default', 'Use the Default branch (Stable Release)'],
  ['testlive', 'Use TestLive branch (Bleeding Edge)'],
];

const BUSY_STATES = new Set(['running', 'stopping', 'starting', 'updating']);

const $ = (id) => document.getElementById(id);

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

// The window reads its number boxes as C's atoi does.
function atoi(text) {
  const number = parseInt(text, 10);
  return Number.isNaN(number) ? 0 : number;
}

class Field {
  constructor(setting, regions, onEdit) {
    this.setting = setting;
    this.key = setting.key;
    this.kind = setting.kind;
    this.row = element('div', 'field kind-' + this.kind);
    this.row.dataset.key = this.key;
    this.icon = makeIcon('untested', 'check-icon');
    this.reason = element('p', 'reason');
    this.reason.id = 'why-' + this.key;
    this.build(regions);
    for (const input of this.inputs) {
      input.addEventListener('input', onEdit);
      input.addEventListener('change', onEdit);
    }
    this.showSaved();
  }

  build(regions) {
    const id = 'set-' + this.key;
    const setting = this.setting;
    if (this.kind === 'branch') {
      const group = element('fieldset', 'choices');
      group.appendChild(element('legend', 'label', setting.label));
      this.inputs = BRANCHES.map(([value, text]) => {
        const label = element('label', 'choice');
        const radio = element('input');
        radio.type = 'radio';
        radio.name = id;
        radio.value = value;
        radio.setAttribute('aria-describedby', this.reason.id);
        label.append(radio, document.createTextNode(' ' + text));
        group.appendChild(label);
        return radio;
      });
      this.row.append(group, this.icon, this.reason);
      return;
    }
    let input;
    if (this.kind === 'flag') {
      input = element('input');
      input.type = 'checkbox';
      const label = element('label', 'choice');
      label.htmlFor = id;
      label.append(input, document.createTextNode(' ' + setting.label));
      input.id = id;
      this.row.append(label, this.icon, this.reason);
    } else {
      const label = element('label', 'label', setting.label);
      label.htmlFor = id;
      if (this.kind === 'region') {
        input = element('select');
        regions.forEach((name, index) => {
          const option = element('option', '', name);
          option.value = String(index);
          input.appendChild(option);
        });
      } else {
        input = element('input');
        input.type = this.kind === 'secret' ? 'password' : 'text';
        input.autocomplete = this.kind === 'secret' ? 'new-password' : 'off';
        input.spellcheck = false;
        if (this.kind === 'number') input.inputMode = 'numeric';
        // A time as the window's pickers show it, 24-hour HH:MM whatever the browser's language.
        if (this.kind === 'time') {
          input.inputMode = 'numeric';
          input.maxLength = 5;
          input.placeholder = 'HH:MM';
        }
      }
      input.id = id;
      this.row.append(label, input, this.icon, this.reason);
      if (this.key === 'Port') {
        this.raw = element('p', 'note raw-port');
        this.row.appendChild(this.raw);
      }
    }
    input.setAttribute('aria-describedby', this.reason.id);
    this.inputs = [input];
  }

  get input() { return this.inputs[0]; }

  // The field as saved; a secret's box starts empty, meaning "unchanged".
  showSaved() {
    const value = this.setting.value;
    switch (this.kind) {
      case 'branch':
        for (const radio of this.inputs) radio.checked = radio.value === value;
        break;
      case 'flag':
        this.input.checked = value === true;
        break;
      case 'secret':
        this.input.value = '';
        this.input.placeholder = this.secretHint();
        break;
      default:
        this.input.value = value === null || value === undefined ? '' : String(value);
        if (HINTS[this.key]) this.input.placeholder = HINTS[this.key];
    }
    this.showCheck(this.setting.check);
    this.showRawPort();
  }

  secretHint() {
    const value = this.setting.value || {};
    if (!value.set) return (HINTS[this.key] ? HINTS[this.key] + ' – ' : '') + 'not set';
    return 'Set' + (this.setting.host ? ` (${this.setting.host})` : '') + ': leave empty to keep it';
  }

  showRawPort() {
    if (this.raw) this.raw.textContent = `Raw UDP port: ${atoi(this.input.value) + 1}`;
  }

  // The value as a PATCH takes it.
  current() {
    switch (this.kind) {
      case 'branch': {
        const chosen = this.inputs.find((radio) => radio.checked);
        return chosen ? chosen.value : this.setting.value;
      }
      case 'flag': return this.input.checked;
      case 'region': return Number(this.input.value);
      default: return this.input.value;
    }
  }

  changed() {
    const value = this.current();
    if (this.kind === 'secret') return value !== '';
    if (this.kind === 'number') return value !== String(this.setting.value);
    return value !== this.setting.value;
  }

  showCheck(check) {
    const quiet = check.icon === 'passed' && !check.reason && !ALWAYS_ICON.has(this.key);
    this.icon.classList.toggle('quiet', quiet);
    showCheck(this.icon, this.reason, check);
    const failed = check.icon === 'failed';
    for (const input of this.inputs) input.setAttribute('aria-invalid', String(failed));
    this.row.classList.toggle('invalid', failed);
  }
}

export class SettingsView {
  constructor(api) {
    this.api = api;
    this.fields = new Map();
    this.keys = '';
    this.proposed = '{}';    // the values last judged or being judged
    this.loaded = false;
    this.generation = 0;     // counts edits: an answer for older values is dropped
    this.checkedFor = -1;    // the generation the shown checks belong to
    this.failing = false;
    this.saving = false;
    this.timer = 0;
    $('settings-form').addEventListener('submit', (event) => {
      event.preventDefault();
      // Enter in a box does not save, as in the window: only the button does.
      if (event.submitter === $('save')) this.save();
    });
    $('undo').addEventListener('click', () => this.reset());
  }

  async load() {
    const answer = await this.api.get('/api/v1/settings');
    if (!answer.ok || !answer.body || !Array.isArray(answer.body.settings)) {
      if (!this.loaded) {
        $('settings-groups').replaceChildren(element('p', 'message error', answer.problem || 'The settings could not be read.'));
      }
      return;
    }
    // The operator may have begun an edit while the answer was on its way.
    if (!this.has() && !this.saving) this.render(answer.body);
  }

  // Reads the settings again unless the operator is editing them.
  refresh() {
    if (!this.has() && !this.saving) this.load();
  }

  render(data) {
    // The same fields: new values in place, so focus and the operator's place stay.
    const keys = data.settings.map((setting) => setting.key).join('\n');
    if (keys === this.keys) {
      for (const setting of data.settings) {
        const field = this.fields.get(setting.key);
        field.setting = setting;
        field.showSaved();
      }
      this.judgedSaved();
      return;
    }
    this.keys = keys;
    const groups = new Map();
    this.fields.clear();
    const onEdit = () => this.edited();
    for (const setting of data.settings) {
      if (!groups.has(setting.group)) {
        const set = element('fieldset', 'group');
        set.appendChild(element('legend', '', setting.group));
        groups.set(setting.group, set);
      }
      const field = new Field(setting, data.regions || [], onEdit);
      groups.get(setting.group).appendChild(field.row);
      this.fields.set(setting.key, field);
    }
    $('settings-groups').replaceChildren(...groups.values());
    this.loaded = true;
    this.judgedSaved();
  }

  // The checks shown are those of the saved values.
  judgedSaved() {
    this.proposed = JSON.stringify(this.proposal());
    this.generation += 1;
    this.checkedFor = this.generation;
    this.failing = [...this.fields.values()].some((field) => field.setting.check.icon === 'failed');
    this.updateButtons();
  }

  has() {
    for (const field of this.fields.values()) {
      if (field.changed()) return true;
    }
    return false;
  }

  proposal() {
    const changed = {};
    for (const field of this.fields.values()) {
      if (field.changed()) changed[field.key] = field.current();
    }
    return changed;
  }

  reset() {
    clearTimeout(this.timer);
    for (const field of this.fields.values()) field.showSaved();
    $('save-message').textContent = '';
    this.judgedSaved();
  }

  edited() {
    // A box's change event follows its input events when it loses focus, as when the
    // operator presses Save: nothing new to judge, and Save must stay enabled for the click.
    const proposed = JSON.stringify(this.proposal());
    if (proposed === this.proposed) return;
    this.proposed = proposed;
    this.generation += 1;
    const port = this.fields.get('Port');
    if (port) port.showRawPort();
    $('save-message').textContent = '';
    this.updateButtons();
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.check(), CHECK_DELAY_MS);
  }

  async check() {
    const generation = this.generation;
    const answer = await this.api.post('/api/v1/settings/check', this.proposal());
    if (generation !== this.generation) return;
    if (!answer.ok || !answer.body || typeof answer.body.checks !== 'object') {
      this.say('error', 'The values could not be checked: ' + (answer.problem || 'no answer'));
      return;
    }
    let failing = false;
    for (const [key, check] of Object.entries(answer.body.checks)) {
      const field = this.fields.get(key);
      if (field) field.showCheck(check);
      failing = failing || check.icon === 'failed';
    }
    this.failing = failing;
    this.checkedFor = generation;
    this.updateButtons();
  }

  updateButtons() {
    const changed = this.has();
    const judged = this.checkedFor === this.generation;
    $('save').disabled = this.saving || !changed || !judged || this.failing;
    $('undo').disabled = this.saving || !changed;
  }

  // The server's state decides only the note: the launcher takes settings at any time and
  // the server reads them when it starts.
  showServerState(state) {
    const note = $('settings-note');
    const busy = BUSY_STATES.has(state);
    note.classList.toggle('emphasis', busy);
    note.textContent = busy ? 'The server is ' + (state === 'running' ? 'running' : state)
      + ': saved changes take effect at its next start.'
      : 'The server reads its settings when it starts: a change takes effect at its next start.';
  }

  say(kind, text) {
    const message = $('save-message');
    message.className = 'message ' + kind;
    message.textContent = text;
  }

  async save() {
    const patch = this.proposal();
    if (Object.keys(patch).length === 0) return;
    this.saving = true;
    this.updateButtons();
    this.say('', 'Saving…');
    const answer = await this.api.patch('/api/v1/settings', patch);
    this.saving = false;
    if (answer.ok && answer.body && Array.isArray(answer.body.settings)) {
      this.render(answer.body);
      this.say('done', 'Saved.');
      return;
    }
    const field = answer.status === 422 && answer.body ? this.fields.get(answer.body.key) : undefined;
    if (field) {
      field.showCheck({ icon: 'failed', reason: answer.body.reason || answer.problem });
      this.failing = true;
      field.input.focus();
      this.say('error', `Not saved: ${field.setting.label} ${answer.body.reason || ''}`.trim());
    } else {
      this.say('error', 'Not saved: ' + answer.problem);
    }
    this.updateButtons();
  }
}
