/**
 * TeX math in Markdown text: `$…$` inline and `$$…$$` displayed, as a
 * syntax extension of the Markdown parser (micromark) and the tree it builds
 * (mdast), so that code spans, code blocks and backslash escapes keep their
 * meaning and the formula's source is taken whole (`*`, `_` and `\,` inside it
 * are TeX, not Markdown).
 *
 * The rules are those people know from Pandoc:
 * - inline: the opening `$` is followed by a character that is not a space,
 *   the closing `$` follows one and is not followed by a digit, so that
 *   "$5 and $6" and "$20,000" stay text;
 * - displayed: `$$` to `$$`, spaces and line ends around the formula allowed
 *   (a blank line ends the paragraph and so the attempt);
 * - `\$` is a dollar, outside a formula (Markdown's escape) and inside one
 *   (it does not close it);
 * - a `$` inside a formula that cannot close it makes the whole attempt text.
 *
 *   "a $x^2$ b"      → text "a ", math "x^2" (inline), text " b"
 *   "$$\n\\sum\n$$"  → math "\n\\sum\n" (display)
 *   "$5 and $6"      → text
 *
 * A formula's value is its source between the delimiters, byte for byte, so
 * that delimiters + value is what was written.
 */
import type { Code, Construct, Effects, Extension as SyntaxExtension, State, Token, TokenizeContext } from 'micromark-util-types';
import { type Extension as FromMarkdownExtension, type CompileContext, fromMarkdown } from 'mdast-util-from-markdown';
import type { Options as ToMarkdownOptions } from 'mdast-util-to-markdown';

declare module 'micromark-util-types' {
  interface TokenTypeMap {
    inkroveMath: 'inkroveMath';
    inkroveMathSequence: 'inkroveMathSequence';
    inkroveMathValue: 'inkroveMathValue';
  }
}

const dollar = 36;
const backslash = 92;

/** The tree node of a formula. */
export interface MathNode {
  type: 'inkroveMath';
  value: string;
  display: boolean;
  position?: { start: { offset?: number }; end: { offset?: number } };
}

/** The source of a formula: its delimiters around its value. */
export function mathSource(value: string, display: boolean): string {
  const delimiter = display ? '$$' : '$';
  return delimiter + value + delimiter;
}

// Line ends are negative codes (-5, -4, -3); spaces and tabs are 32, 9 and the virtual -2, -1.
const isSpaceOrLineEnd = (code: Code) => code !== null && (code < 0 || code === 32 || code === 9);
const isLineEnd = (code: Code) => code !== null && code < -2;
const isDigit = (code: Code) => code !== null && code >= 48 && code <= 57;

function tokenizeMath(this: TokenizeContext, effects: Effects, ok: State, nok: State): State {
  let size = 0;
  let previous: Code = null;
  let seen = false;
  // The value is written as runs of text between line ends, each line end a
  // token of its own (the parser splits text at them).
  let inValue = false;

  const enterValue = () => {
    if (!inValue) effects.enter('inkroveMathValue');
    inValue = true;
  };
  const exitValue = () => {
    if (inValue) effects.exit('inkroveMathValue');
    inValue = false;
  };

  const open: State = (code) => {
    if (code === dollar) {
      if (size === 2) return nok(code);
      effects.consume(code);
      size++;
      return open;
    }
    effects.exit('inkroveMathSequence');
    if (code === null || (size === 1 && isSpaceOrLineEnd(code))) return nok(code);
    return inside(code);
  };

  const inside: State = (code) => {
    if (code === null) return nok(code);
    if (code === dollar) {
      if (!seen || (size === 1 && isSpaceOrLineEnd(previous))) return nok(code);
      exitValue();
      effects.enter('inkroveMathSequence');
      effects.consume(code);
      return size === 2 ? closeSecond : closed;
    }
    if (isLineEnd(code)) {
      exitValue();
      effects.enter('lineEnding');
      effects.consume(code);
      effects.exit('lineEnding');
      previous = code;
      return inside;
    }
    enterValue();
    effects.consume(code);
    if (!isSpaceOrLineEnd(code)) seen = true;
    previous = code;
    return code === backslash ? escaped : inside;
  };

  // The character after a backslash is the formula's, even a "$".
  const escaped: State = (code) => {
    if (code === null || isLineEnd(code)) return inside(code);
    effects.consume(code);
    previous = code;
    return inside;
  };

  const closeSecond: State = (code) => {
    if (code !== dollar) return nok(code);
    effects.consume(code);
    return closed;
  };

  const closed: State = (code) => {
    if (size === 1 && isDigit(code)) return nok(code);
    effects.exit('inkroveMathSequence');
    effects.exit('inkroveMath');
    return ok(code);
  };

  return (code) => {
    effects.enter('inkroveMath');
    effects.enter('inkroveMathSequence');
    return open(code);
  };
}

const mathConstruct: Construct = {
  name: 'inkroveMath',
  tokenize: tokenizeMath,
  // A "$" right after another one is part of that one's attempt ("$$" or "$$$").
  previous: (code) => code !== dollar,
};

/** The parser's syntax extension. */
export const mathSyntax: SyntaxExtension = { text: { [dollar]: mathConstruct } };

/** Builds the tree's formula nodes from the parser's tokens. */
export const mathFromMarkdown: FromMarkdownExtension = {
  enter: {
    inkroveMath(this: CompileContext, token: Token) {
      this.enter({ type: 'inkroveMath', value: '', display: false } as never, token);
    },
  },
  exit: {
    // The value is the source between the delimiters, line ends included.
    inkroveMath(this: CompileContext, token: Token) {
      const node = this.stack[this.stack.length - 1] as unknown as MathNode;
      const source = this.sliceSerialize(token);
      node.display = source.startsWith('$$');
      node.value = source.slice(node.display ? 2 : 1, node.display ? -2 : -1);
      this.exit(token);
    },
  },
};

/**
 * For the Markdown writer: a "$" in text is escaped, or it could start a
 * formula when read back (the editor leaves out each escape a block reads
 * the same without).
 */
export const mathToMarkdown: ToMarkdownOptions = {
  unsafe: [{ character: '$', inConstruct: 'phrasing' }],
};

/**
 * Why `value` written between its delimiters would not be read back as that
 * formula, or null when it would.
 */
export function formulaProblem(value: string, display: boolean): string | null {
  if (value.trim() === '') return 'The formula is empty.';
  const tree = fromMarkdown(mathSource(value, display), { extensions: [mathSyntax], mdastExtensions: [mathFromMarkdown] });
  const paragraph = tree.children.length === 1 ? tree.children[0] : null;
  const only = paragraph?.type === 'paragraph' && paragraph.children.length === 1 ? (paragraph.children[0] as unknown as MathNode) : null;
  if (only?.type === 'inkroveMath' && only.value === value && only.display === display) return null;
  return display
    ? 'Between $$ a formula cannot hold a blank line, a line Markdown reads as a block, or a $ without a backslash.'
    : 'Between single $ a formula cannot start or end with a space or hold a $ without a backslash.';
}
