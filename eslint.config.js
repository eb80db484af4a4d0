// A small rule set: mistakes a reader would miss, not taste. Formatting is not checked here.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['build*/**', 'node_modules/**', 'ui/app.js'] },
  js.configs.recommended,
  {
    languageOptions: { ecmaVersion: 2024, sourceType: 'module' },
    rules: {
      'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none', varsIgnorePattern: '^_' }],
      'no-empty': ['error', { allowEmptyCatch: true }],
      eqeqeq: ['error', 'smart'],
      'no-var': 'error',
      'prefer-const': ['error', { destructuring: 'all' }],
      // Sanitizers match control characters on purpose.
      'no-control-regex': 'off',
    },
  },
  { files: ['ui/**/*.js'], languageOptions: { globals: { ...globals.browser } } },
  {
    files: ['ui/*.js'],
    ignores: ['ui/build.mjs'],
    languageOptions: { sourceType: 'script', globals: { ...globals.browser, module: 'readonly' } },
  },
  {
    files: ['tests/**/*.js', 'tools/**/*.js', 'tools/**/*.mjs', 'bench/**/*.js', 'bench/**/*.mjs', 'scripts/**/*.mjs', 'ui/build.mjs', '*.js'],
    languageOptions: { globals: { ...globals.node } },
  },
  // The document's tests run it in jsdom, whose window they publish as globals.
  { files: ['tests/ui/**/*.js'], languageOptions: { globals: { ...globals.browser, ...globals.node } } },
];
