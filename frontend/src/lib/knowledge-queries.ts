/** The questions the backlinks panel and the tags view ask the search worker. */
import type { SearchClient } from './search-client';
import type { Answers } from './search-protocol';

/** The links to `name` from other documents. */
export const backlinksOf = (client: SearchClient, name: string): Promise<Answers['backlinks']> => client.ask<'backlinks'>((id) => ({ type: 'backlinks', id, name }));

/** The plain-text mentions of `name` in other documents. */
export const mentionsOf = (client: SearchClient, name: string): Promise<Answers['mentions']> => client.ask<'mentions'>((id) => ({ type: 'mentions', id, name }));

/** Every tag with its number of documents. */
export const allTags = (client: SearchClient): Promise<Answers['tags']> => client.ask<'tags'>((id) => ({ type: 'tags', id }));

/** The documents holding `tag` (or a tag nested under it). */
export const taggedWith = (client: SearchClient, tag: string): Promise<Answers['tagged']> => client.ask<'tagged'>((id) => ({ type: 'tagged', id, tag }));
