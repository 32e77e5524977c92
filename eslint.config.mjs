// Lint and formatting check of the JavaScript in page/, tools/, tests/ and bench/: `npx eslint`
// checks, `npx eslint --fix` rewrites what it can. The formatting rules describe the style the code
// already has.
import js from '@eslint/js';
import stylistic from '@stylistic/eslint-plugin';
import globals from 'globals';
import { pageScope } from './tools/page_scope.mjs';

const scope = await pageScope();

// Marks the top-level names of a page file that other page files or inline handlers read as used,
// so that no-unused-vars reports only those nobody reads.
const readElsewhere = {
  meta: { schema: [{ type: 'array', items: { type: 'string' } }] },
  create: (context) => ({
    Program(node) {
      for (const name of context.options[0]) context.sourceCode.markVariableAsUsed(name, node);
    },
  }),
};

const style = {
  '@stylistic/indent': ['error', 2],
  '@stylistic/quotes': ['error', 'single', { avoidEscape: true, allowTemplateLiterals: 'avoidEscape' }],
  '@stylistic/semi': ['error', 'always'],
  '@stylistic/semi-spacing': 'error',
  '@stylistic/semi-style': 'error',
  '@stylistic/no-extra-semi': 'error',
  '@stylistic/comma-dangle': ['error', 'always-multiline'],
  '@stylistic/comma-spacing': 'error',
  '@stylistic/comma-style': 'error',
  // Code up to 130 columns (the longest lines of code); a line holding a long literal text may run on.
  '@stylistic/max-len': ['error', {
    code: 130, ignoreStrings: true, ignoreTemplateLiterals: true, ignoreRegExpLiterals: true, ignoreUrls: true,
  }],
  '@stylistic/brace-style': ['error', '1tbs', { allowSingleLine: true }],
  '@stylistic/padded-blocks': ['error', 'never'],
  '@stylistic/block-spacing': 'error',
  '@stylistic/object-curly-spacing': ['error', 'always'],
  '@stylistic/object-curly-newline': ['error', { consistent: true }],
  '@stylistic/array-bracket-spacing': ['error', 'never'],
  '@stylistic/array-bracket-newline': ['error', 'consistent'],
  '@stylistic/computed-property-spacing': 'error',
  '@stylistic/space-in-parens': 'error',
  '@stylistic/template-curly-spacing': 'error',
  '@stylistic/template-tag-spacing': 'error',
  '@stylistic/arrow-parens': ['error', 'always'],
  '@stylistic/arrow-spacing': 'error',
  '@stylistic/key-spacing': 'error',
  '@stylistic/keyword-spacing': 'error',
  '@stylistic/space-before-blocks': 'error',
  '@stylistic/space-before-function-paren': ['error', { anonymous: 'always', named: 'never', asyncArrow: 'always' }],
  '@stylistic/function-call-spacing': 'error',
  '@stylistic/space-infix-ops': 'error',
  '@stylistic/space-unary-ops': 'error',
  '@stylistic/indent-binary-ops': ['error', 2],
  // Logical and comparison operators lead a continued line; a + or a = may end one.
  '@stylistic/operator-linebreak': ['error', 'before', { overrides: { '+': 'ignore', '=': 'after' } }],
  '@stylistic/no-mixed-operators': ['error', {
    groups: [['&&', '||', '??'], ['==', '!=', '===', '!==', '>', '>=', '<', '<='], ['in', 'instanceof']],
    allowSamePrecedence: true,
  }],
  '@stylistic/rest-spread-spacing': 'error',
  '@stylistic/generator-star-spacing': 'error',
  '@stylistic/yield-star-spacing': 'error',
  '@stylistic/switch-colon-spacing': 'error',
  '@stylistic/no-whitespace-before-property': 'error',
  '@stylistic/dot-location': ['error', 'property'],
  '@stylistic/nonblock-statement-body-position': 'error',
  '@stylistic/quote-props': ['error', 'as-needed'],
  '@stylistic/new-parens': 'error',
  '@stylistic/no-floating-decimal': 'error',
  '@stylistic/no-extra-parens': ['error', 'functions'],
  '@stylistic/wrap-iife': ['error', 'inside'],
  '@stylistic/spaced-comment': 'error',
  '@stylistic/no-multi-spaces': ['error', { ignoreEOLComments: true }],
  '@stylistic/no-multiple-empty-lines': ['error', { max: 1, maxBOF: 0, maxEOF: 0 }],
  '@stylistic/no-trailing-spaces': 'error',
  '@stylistic/no-tabs': 'error',
  '@stylistic/no-mixed-spaces-and-tabs': 'error',
  '@stylistic/eol-last': 'error',
  '@stylistic/linebreak-style': 'error',
};

// Test and bench scripts whose functions run in the page: those they hand to Playwright's
// page.evaluate(), or a script a bench sends to the window.
const drivesPage = ['tests/browser/**', 'tests/support/rendered_fonts.mjs', 'bench/page_budget.mjs', 'bench/node_poll_budget.mjs',
  'bench/split_plan_budget.mjs'];

export default [
  { ignores: ['build*/', 'out/'] },
  {
    files: ['**/*.js', '**/*.mjs'],
    plugins: { '@stylistic': stylistic, page: { rules: { 'read-elsewhere': readElsewhere } } },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: { ...js.configs.recommended.rules, ...style },
  },
  // The page's files are classic scripts of one document (see tools/page_scope.mjs).
  { files: ['page/**/*.js'], languageOptions: { sourceType: 'script' } },
  ...scope.files.map(({ file, globals, readElsewhere }) => ({
    files: [file],
    languageOptions: { globals },
    rules: { 'page/read-elsewhere': ['error', readElsewhere] },
  })),
  { files: ['tools/**', 'tests/**', 'bench/**', 'eslint.config.mjs'], languageOptions: { globals: globals.node } },
  { files: drivesPage, languageOptions: { globals: scope.pageGlobals } },
];
