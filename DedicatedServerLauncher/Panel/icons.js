// The window's icons (drawn once in index.html) and the words that stand for them, for
// readers who cannot tell the colours apart or cannot see them.

const SVG = 'http://www.w3.org/2000/svg';

export const CHECK_WORDS = {
  passed: 'Passed',
  warning: 'Warning',
  failed: 'Failed',
  untested: 'Not checked',
};

// A decorative icon: the text beside it says the same.
export function makeIcon(name, className) {
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('class', 'icon' + (className ? ' ' + className : ''));
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('focusable', 'false');
  const use = document.createElementNS(SVG, 'use');
  svg.appendChild(use);
  setIcon(svg, name);
  return svg;
}

export function setIcon(svg, name) {
  svg.firstElementChild.setAttribute('href', '#i-' + name);
  svg.dataset.icon = name;
}

// A field's verdict: its icon, and the word and reason a screen reader speaks.
export function showCheck(icon, reasonElement, check) {
  const name = CHECK_WORDS[check.icon] ? check.icon : 'untested';
  setIcon(icon, name);
  const word = document.createElement('span');
  word.className = 'visually-hidden';
  word.textContent = CHECK_WORDS[name] + (check.reason ? ': ' : '.');
  reasonElement.replaceChildren(word, document.createTextNode(check.reason || ''));
  reasonElement.dataset.icon = name;
}
