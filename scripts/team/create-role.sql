-- The roles of a shop's team database, run once by the database's
-- administrator (a superuser, or a role with CREATEROLE that owns the
-- database), before the first Pellaro starts on it:
--
--     psql -d orders -v owner=pellaro_owner -v agent=kefu1 -f scripts/team/create-role.sql
--
-- owner  the schema's owner: the first Pellaro started with this role
--        makes the tables (and later versions migrate them). Default pellaro_owner.
-- agent  one agent's login role, a member of pellaro_agents; run again with
--        another name for each agent. Default pellaro_agent.
--
-- Pellaro grants pellaro_agents what an agent needs when it makes the
-- tables: reading and changing records, adding to the change journal,
-- the list's sequences, and nothing else (no DDL, no journal deletes but the
-- pruning function's). Passwords: set one with \password in psql, and put it
-- in each agent's ~/.pgpass (never in Pellaro's settings or its address).

\set ON_ERROR_STOP on
\if :{?owner}
\else
\set owner pellaro_owner
\endif
\if :{?agent}
\else
\set agent pellaro_agent
\endif

SELECT NOT EXISTS (SELECT FROM pg_roles WHERE rolname = :'owner') AS make_owner \gset
\if :make_owner
CREATE ROLE :"owner" LOGIN;
\endif
SELECT NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'pellaro_agents') AS make_group \gset
\if :make_group
CREATE ROLE pellaro_agents NOLOGIN;
\endif
SELECT NOT EXISTS (SELECT FROM pg_roles WHERE rolname = :'agent') AS make_agent \gset
\if :make_agent
CREATE ROLE :"agent" LOGIN;
\endif
GRANT pellaro_agents TO :"agent";

-- The schema, owned by the owner role; agents may only look inside.
CREATE SCHEMA IF NOT EXISTS pellaro AUTHORIZATION :"owner";
ALTER SCHEMA pellaro OWNER TO :"owner";
GRANT USAGE ON SCHEMA pellaro TO pellaro_agents;
-- Trigram indexes for the search need pg_trgm; without it Pellaro makes plain ones.
SELECT current_database() AS db \gset
GRANT CREATE ON DATABASE :"db" TO :"owner";
-- Nobody else creates objects in the public schema (PostgreSQL 15's default).
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
