// Small modal questions in the page's own style: a text, a confirmation, a
// choice from a list. Each answers a promise (null when cancelled).

import { h } from './dom.js';

function open(content, onSubmit) {
  return new Promise((resolve) => {
    const form = h('form', { method: 'dialog', class: 'dialog-form' }, content);
    const dialog = h('dialog', { class: 'dialog' }, form);
    let answer = null;
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      const value = onSubmit(event.submitter);
      if (value === undefined) return;
      answer = value;
      dialog.close();
    });
    dialog.addEventListener('close', () => {
      dialog.remove();
      resolve(answer);
    });
    document.body.append(dialog);
    dialog.showModal();
  });
}

function buttons(confirmLabel, danger = false) {
  return h(
    'div',
    { class: 'dialog-buttons' },
    h('button', {
      type: 'button',
      class: 'button',
      text: 'Cancel',
      onclick: (event) => event.target.closest('dialog').close(),
    }),
    h('button', {
      type: 'submit',
      class: `button ${danger ? 'button-danger' : 'button-primary'}`,
      value: 'ok',
      text: confirmLabel,
    }),
  );
}

export function askText({ title, label, value = '', confirm = 'OK', placeholder = '' }) {
  const input = h('input', { type: 'text', class: 'field', value, placeholder, 'aria-label': label, required: true });
  const promise = open(
    [
      h('h2', { class: 'dialog-title', text: title }),
      label ? h('label', { class: 'dialog-label', text: label }) : null,
      input,
      buttons(confirm),
    ],
    () => input.value.trim() || undefined,
  );
  setTimeout(() => input.select(), 0);
  return promise;
}

export function confirmAction({ title, text, confirm, danger = false }) {
  return open(
    [h('h2', { class: 'dialog-title', text: title }), h('p', { class: 'dialog-text', text }), buttons(confirm, danger)],
    () => true,
  );
}

// options: [{value, label, detail}]
export function choose({ title, options, confirm = 'Choose', extra = null }) {
  let chosen = null;
  const list = h(
    'div',
    { class: 'choice-list', role: 'listbox' },
    options.map((option) =>
      h(
        'button',
        {
          type: 'button',
          class: 'choice',
          role: 'option',
          dataset: { value: option.value },
          onclick: (event) => {
            chosen = option.value;
            for (const other of list.children) other.classList.toggle('chosen', other === event.currentTarget);
          },
          ondblclick: (event) => event.currentTarget.closest('form').requestSubmit(),
        },
        h('span', { text: option.label }),
        option.detail ? h('span', { class: 'choice-detail', text: option.detail }) : null,
      ),
    ),
  );
  return open(
    [
      h('h2', { class: 'dialog-title', text: title }),
      options.length ? list : h('p', { class: 'dialog-text', text: 'There are no collections yet.' }),
      extra,
      buttons(confirm),
    ],
    () => chosen ?? undefined,
  );
}

export function showPanel(title, body) {
  return open(
    [
      h('h2', { class: 'dialog-title', text: title }),
      body,
      h(
        'div',
        { class: 'dialog-buttons' },
        h('button', { type: 'submit', class: 'button button-primary', text: 'Close' }),
      ),
    ],
    () => true,
  );
}
