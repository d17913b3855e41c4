// The methods a local agent calls, each with the parameters it declares.
import { auditCutEdges, staggerCuts } from '../timeline/cuts';
import {
  appendAsset, assetDurationUs, findClip, frameRateOf, insertAsset, overlayAsset, randomId, rippleDeleteRange,
  sequenceTracks, splitAt, trimClip, type NleDocument,
} from '../document/document';
import { agentExportRequest } from './agent-export';
import { AgentError } from './agent-errors';
import {
  caseTranscript, createReels, executeReels, exportMoments, readTranscript, reelsShape, reelsView,
  replaceInTranscript, searchTranscript, transcribeReels, transcriptFindings,
} from './agent-reels';
import { createCaptions, featureWord, styleCaptions, suggestFeatures } from './agent-captions';
import { pausesOf, removePauses } from './agent-pauses';
import { applyScene, deleteLayout, listLayouts, readScene, saveLayout } from './agent-scene';
import { alignByLag, runAudioSync, syncReport, syncSource } from './agent-sync';
import type { MediaResource } from '../media/media-resource';
import {
  idList, US, edit, PAUSE_INTS, EXPORT_PARAMS, REELS_CREATE_OPTIONS, requireDoc, selectTracks, clipView, applyEdit,
  command, seriesHeader, templateShape, objectParam, motionOf, motionFields, assetFileName, renderMotion, withMotionAsset, placement, rangeOf,
} from './agent-params';
import { textParam, type Params, type Method } from './agent-params';
import { TrackingError } from '../tracking/tracking-error';

export const METHODS: Record<string, Method> = {
  'editor.state': { params: {}, run: (agent) => agent.state() },
  'editor.readTimeline': {
    params: { optional: ['offset', 'limit'], ints: { offset: [0, 1_000_000], limit: [1, 200] } },
    run: (agent, p) => {
      const { session, doc } = requireDoc(agent);
      const offset = (p.offset as number | undefined) ?? 0;
      const limit = (p.limit as number | undefined) ?? 50;
      const tracks = sequenceTracks(doc);
      const clips = tracks.flatMap((t) => t.clips.map((c) => clipView(t, c)));
      return {
        revision: session.revision,
        sequence: doc.activeSequenceId,
        tracks: tracks.map((t, i) => ({
          id: t.id, kind: t.kind, name: t.name, stackIndex: i, visible: t.visible ?? true, locked: t.locked ?? false,
          muted: t.muted ?? false, solo: t.solo ?? false, clipCount: t.clips.length,
        })),
        total: clips.length,
        clips: clips.slice(offset, offset + limit),
        nextOffset: offset + limit < clips.length ? offset + limit : null,
      };
    },
  },
  'editor.readClip': {
    params: { required: ['clipId'], ids: ['clipId'] },
    run: (agent, p) => {
      const found = findClip(requireDoc(agent).doc, p.clipId as string);
      if (!found) throw new AgentError('NOT_FOUND', `Clip ${p.clipId} does not exist`);
      return clipView(found.track, found.clip);
    },
  },
  'editor.listAssets': {
    params: {},
    run: (agent) =>
      Object.entries(requireDoc(agent).doc.assets)
        .filter(([, a]) => a.kind !== 'transcript')
        .map(([id, a]) => ({
          id, kind: a.kind ?? null, name: a.name ?? null,
          fileName: assetFileName(a),
          durationUs: a.durationUs ?? null, width: a.width ?? null, height: a.height ?? null,
          frameRate: a.frameRate ?? null, hasAudio: Boolean(a.audioChannels), offline: Boolean(a.offline),
          motion: motionFields(a),
        })),
  },
  'editor.applyCommands': {
    params: edit({ required: ['commands'] }),
    run: (agent, p) => {
      if (!Array.isArray(p.commands) || p.commands.length < 1 || p.commands.length > 200) throw new AgentError('INVALID_REQUEST');
      return applyEdit(agent, 'editor.applyCommands', p, (doc) => (p.commands as unknown[]).reduce<NleDocument>(command, doc));
    },
  },
  'editor.history': {
    params: { optional: ['action', 'operationId'], ids: ['operationId'] },
    run: async (agent, p) => {
      const { session } = requireDoc(agent);
      if (p.action === 'undo' || p.action === 'redo') {
        const result = await session[p.action](p.operationId as string | undefined);
        return { changed: result.changed, revision: result.revision };
      }
      if (p.action !== undefined) throw new AgentError('INVALID_REQUEST', 'action must be "undo" or "redo"');
      return { revision: session.revision, canUndo: session.canUndo(), canRedo: session.canRedo() };
    },
  },
  'editor.select': {
    params: { required: ['clipIds'] },
    run: (agent, p) => {
      const { doc } = requireDoc(agent);
      const ids = Array.isArray(p.clipIds) && p.clipIds.length === 0 ? [] : idList(p.clipIds, 'clipIds');
      for (const id of ids) if (!findClip(doc, id)) throw new AgentError('NOT_FOUND', `Clip ${id} does not exist`);
      agent.host.select(ids);
      return { clipIds: ids };
    },
  },
  'editor.splitAt': {
    params: edit({ required: ['atUs'], optional: ['clipIds'], ints: { atUs: [0, US] } }),
    run: (agent, p) =>
      applyEdit(agent, 'editor.splitAt', p, (doc) =>
        splitAt(doc, p.atUs as number, p.clipIds === undefined ? undefined : idList(p.clipIds, 'clipIds'))),
  },
  'editor.deleteRange': {
    params: edit({ required: ['startUs', 'endUs'], ints: { startUs: [0, US], endUs: [0, US] } }),
    run: (agent, p) => {
      const [a, b] = rangeOf(requireDoc(agent).doc, p);
      return applyEdit(agent, 'editor.deleteRange', p, (doc) => rippleDeleteRange(doc, a, b));
    },
  },
  'editor.removeRanges': {
    params: edit({ required: ['ranges'] }),
    run: (agent, p) => {
      const { doc } = requireDoc(agent);
      if (!Array.isArray(p.ranges) || p.ranges.length < 1 || p.ranges.length > 200) throw new AgentError('INVALID_REQUEST');
      const ranges = (p.ranges as Params[]).map((r) => rangeOf(doc, r)).sort((x, y) => y[0] - x[0]);
      return applyEdit(agent, 'editor.removeRanges', p, (d) => ranges.reduce((acc, [a, b]) => rippleDeleteRange(acc, a, b), d));
    },
  },
  'editor.extendClipEdge': {
    params: edit({ required: ['clipId', 'edge', 'atUs'], ints: { atUs: [0, US] }, ids: ['clipId'] }),
    run: (agent, p) => {
      const found = findClip(requireDoc(agent).doc, p.clipId as string);
      if (!found) throw new AgentError('NOT_FOUND', `Clip ${p.clipId} does not exist`);
      if (p.edge !== 'start' && p.edge !== 'end') throw new AgentError('INVALID_REQUEST', 'edge must be "start" or "end"');
      const { clip } = found;
      const at = p.atUs as number;
      if (p.edge === 'start' ? at >= clip.timelineStartUs : at <= clip.timelineStartUs + clip.durationUs)
        throw new AgentError('INVALID_REQUEST', 'atUs must lie outside the clip on the side of its edge');
      return applyEdit(agent, 'editor.extendClipEdge', p, (doc) => {
        const next = trimClip(doc, clip.id, p.edge as 'start' | 'end', at);
        if (next === doc)
          throw new AgentError('COMMAND_REJECTED', 'The edge cannot reach atUs: its media, a neighbour or the timeline start is in the way');
        return next;
      });
    },
  },
  'editor.staggerCuts': {
    params: edit({ optional: ['trackIds', 'shape', 'offsetUs'], ints: { offsetUs: [1, 10_000_000] } }),
    run: async (agent, p) => {
      const { doc } = requireDoc(agent);
      if (p.shape !== undefined && p.shape !== 'j' && p.shape !== 'l') throw new AgentError('INVALID_REQUEST', 'shape must be "j" or "l"');
      // Without trackIds the sound tracks move and the picture cut stays.
      const tracks = selectTracks(doc, p, true).filter((t) => p.trackIds !== undefined || t.kind === 'audio');
      let outcome: ReturnType<typeof staggerCuts> | undefined;
      const result = await applyEdit(agent, 'editor.staggerCuts', p, (d) => {
        outcome = staggerCuts(d, tracks.map((t) => t.id), (p.shape ?? 'j') as 'j' | 'l', (p.offsetUs as number | undefined) ?? 500_000);
        return outcome.doc;
      });
      return { ...result, staggered: outcome?.staggered ?? [], skipped: outcome?.skipped ?? [] };
    },
  },
  'editor.auditCutEdges': {
    params: { optional: ['trackIds'] },
    run: (agent, p) => {
      const { session, doc } = requireDoc(agent);
      const edges = auditCutEdges(doc, selectTracks(doc, p, false));
      return { revision: session.revision, total: edges.length, issueCount: edges.filter((e) => e.issues.length > 0).length, edges };
    },
  },
  'editor.syncByAudio': {
    params: edit({ required: ['clipIds'] }),
    run: async (agent, p) => {
      const { session, doc } = requireDoc(agent);
      const ids = idList(p.clipIds, 'clipIds');
      if (ids.length < 2 || ids.length > 32 || new Set(ids).size !== ids.length)
        throw new AgentError('INVALID_REQUEST', 'clipIds must hold 2…32 different clips, the reference first');
      if (session.busy()) throw new AgentError('BUSY');
      if (p.expectedRevision !== session.revision) throw new AgentError('REVISION_CONFLICT');
      const sync = await runAudioSync(agent, session.projectPath, ids.map((id) => syncSource(doc, id)));
      let aligned: string[] = [];
      const result = await applyEdit(agent, 'editor.syncByAudio', p, (d) => {
        const outcome = alignByLag(d, ids[0], sync.results);
        aligned = outcome.aligned;
        return outcome.doc;
      });
      return { ...result, jobId: sync.jobId, referenceClipId: ids[0], results: syncReport(sync.results, aligned) };
    },
  },
  'playback.state': {
    params: {},
    run: (agent) => ({
      playheadUs: agent.host.playheadUs(),
      playing: agent.host.playing(),
      preview: agent.host.previewFrame?.() ?? null,
      mark: agent.host.previewMark?.() ?? null,
      frames: agent.host.previewFrames?.() ?? null,
    }),
  },
  'playback.play': { params: {}, run: (agent) => (agent.host.setPlaying(true), { playing: true }) },
  'playback.pause': { params: {}, run: (agent) => (agent.host.setPlaying(false), { playing: false }) },
  'playback.seek': {
    params: { required: ['timeUs'], ints: { timeUs: [0, US] } },
    run: (agent, p) => (agent.host.seek(p.timeUs as number), { playheadUs: agent.host.playheadUs() }),
  },
  'media.preflight': {
    params: { required: ['paths', 'place'], optional: ['at', 'operationId'], ids: ['operationId'] },
    run: async (agent, p) => {
      placement(requireDoc(agent).doc, p);
      const earlier = agent.receiptFor(p.operationId, 'media.import');
      return earlier ? { replayed: await earlier } : { ready: true };
    },
  },
  'media.import': {
    params: { required: ['paths', 'place', 'resources', 'requestedPaths'], optional: ['at', 'operationId'], ids: ['operationId'] },
    run: async (agent, p) => {
      const { session, doc } = requireDoc(agent);
      const at = placement(doc, p);
      const resources = (Array.isArray(p.resources) ? p.resources : []) as MediaResource[];
      const assetIds = await agent.host.admit(resources);
      // "append" puts each file after the material, "at" inserts them one
      // after another from the time given, "none" leaves them in the bin.
      if (p.place !== 'none' && assetIds.length > 0)
        await session.edit({
          scope: `agent:${doc.id}:${doc.activeSequenceId}:media.import`,
          apply: (d) => {
            let t = at;
            return assetIds.reduce((acc, id) => {
              if (t === null) return appendAsset(acc, id);
              const next = insertAsset(acc, id, t);
              t += assetDurationUs(acc.assets[id] ?? {});
              return next;
            }, d);
          },
        });
      return { imported: resources.map((r) => r.path), assetIds, revision: session.revision };
    },
  },
  'assets.append': {
    params: edit({ required: ['assetId'], ids: ['assetId'] }),
    run: (agent, p) => {
      if (!requireDoc(agent).doc.assets[p.assetId as string]) throw new AgentError('NOT_FOUND', `Asset ${p.assetId} does not exist`);
      return applyEdit(agent, 'assets.append', p, (doc) => appendAsset(doc, p.assetId as string));
    },
  },
  'export.preflight': {
    params: EXPORT_PARAMS,
    run: async (agent, p) => {
      requireDoc(agent);
      const earlier = agent.receiptFor(p.operationId, 'export.start');
      return earlier ? { replayed: await earlier } : { ready: true };
    },
  },
  'export.start': {
    params: EXPORT_PARAMS,
    run: async (agent, p) => {
      const { session } = requireDoc(agent);
      await session.idle();
      const request = await agentExportRequest(session.doc, p, agent.host.captionRasters, agent.host.clickSounds);
      return agent.invoke('nle_start_export', { request });
    },
  },
  'jobs.get': { params: { required: ['jobId'] }, run: (agent, p) => agent.invoke('nle_get_job', { jobId: textParam(p, 'jobId') }) },
  'jobs.cancel': { params: { required: ['jobId'] }, run: (agent, p) => agent.invoke('nle_cancel_job', { jobId: textParam(p, 'jobId') }) },
  'captions.models': { params: {}, run: (agent) => agent.invoke('nle_get_caption_models', {}) },
  'transcript.fillers': {
    params: { optional: ['assetId'], ids: ['assetId'] },
    run: (agent, p) => transcriptFindings(agent.transcriptHolder(), p, 'fillers'),
  },
  'transcript.falseStarts': {
    params: { optional: ['assetId'], ids: ['assetId'] },
    run: (agent, p) => transcriptFindings(agent.transcriptHolder(), p, 'falseStarts'),
  },
  'motion.listTemplates': { params: {}, run: (agent) => agent.invoke('nle_motion_list_templates', {}) },
  'motion.create': {
    params: edit({ required: ['templateId'], optional: ['params', 'durationUs'], ints: { durationUs: [100_000, 600_000_000] }, ids: ['templateId'] }),
    run: async (agent, p) => {
      const { session } = requireDoc(agent);
      if (session.busy()) throw new AgentError('BUSY');
      if (p.expectedRevision !== session.revision) throw new AgentError('REVISION_CONFLICT');
      const params = objectParam(p.params);
      const shape = await templateShape(agent, p.templateId as string);
      const motion = { templateId: p.templateId as string, params, durationUs: (p.durationUs as number | undefined) ?? shape.durationUs, ...shape.size };
      const assetId = randomId('motion', Math.random);
      const render = await renderMotion(agent, assetId, motion);
      const result = await applyEdit(agent, 'motion.create', p, (d) => withMotionAsset(d, assetId, motion, render, shape.title));
      return { ...result, assetId, jobId: render.jobId };
    },
  },
  'motion.place': {
    params: edit({ required: ['assetId'], optional: ['atUs'], ints: { atUs: [0, US] }, ids: ['assetId'] }),
    run: (agent, p) => {
      motionOf(requireDoc(agent).doc, p.assetId);
      const at = (p.atUs as number | undefined) ?? agent.host.playheadUs();
      return applyEdit(agent, 'motion.place', p, (d) => overlayAsset(d, p.assetId as string, at));
    },
  },
  'motion.updateParams': {
    params: edit({ required: ['assetId', 'params'], ids: ['assetId'] }),
    run: async (agent, p) => {
      const { session, doc } = requireDoc(agent);
      if (session.busy()) throw new AgentError('BUSY');
      if (p.expectedRevision !== session.revision) throw new AgentError('REVISION_CONFLICT');
      const old = motionOf(doc, p.assetId);
      const motion = { ...old, params: { ...old.params, ...objectParam(p.params) } };
      const render = await renderMotion(agent, p.assetId as string, motion, doc.assets[p.assetId as string].revision);
      const result = await applyEdit(agent, 'motion.updateParams', p, (d) => withMotionAsset(d, p.assetId as string, motion, render));
      return { ...result, assetId: p.assetId, jobId: render.jobId };
    },
  },
  'motion.renderFrame': {
    params: {
      required: ['templateId'],
      optional: ['params', 'timeUs', 'durationUs', 'maxWidth'],
      ints: { timeUs: [0, US], durationUs: [1, 600_000_000], maxWidth: [16, 7680] },
      ids: ['templateId'],
    },
    run: async (agent, p) => {
      const { doc } = requireDoc(agent);
      const params = objectParam(p.params);
      // The frame is drawn at the template's size for the sequence and its rate.
      const shape = await templateShape(agent, p.templateId as string);
      const request: Record<string, unknown> = {
        templateId: p.templateId, params, ...shape.size, fps: frameRateOf(doc),
        durationUs: p.durationUs ?? shape.durationUs, timeUs: p.timeUs ?? 0,
      };
      if (p.maxWidth !== undefined) request.maxWidth = p.maxWidth;
      return agent.invoke('nle_motion_render_frame', { request });
    },
  },
  'tracking.models': { params: {}, run: (agent) => agent.invoke('nle_tracking_models', {}) },
  'tracking.list': { params: {}, run: (agent) => (requireDoc(agent), agent.invoke('nle_tracking_list', {})) },
  'tracking.read': {
    params: { required: ['assetId', 'kind'], ids: ['assetId', 'kind'] },
    run: async (agent, p) => {
      if (!requireDoc(agent).doc.assets[p.assetId as string]) throw new AgentError('NOT_FOUND', `Asset ${p.assetId} does not exist`);
      const bytes = await agent.invoke('nle_tracking_load', { assetId: textParam(p, 'assetId'), kind: textParam(p, 'kind'), headerOnly: true });
      const header = seriesHeader(bytes);
      if (header === null) throw new AgentError('NOT_FOUND', `No ${p.kind} tracking is stored for asset ${p.assetId}`);
      return { assetId: p.assetId, kind: p.kind, header };
    },
  },
  'tracking.track': {
    params: { required: ['clipId'], optional: ['tracker', 'modelId', 'x', 'y'], ids: ['clipId'] },
    run: async (agent, p) => {
      const { doc } = requireDoc(agent);
      if (!sequenceTracks(doc).some((t) => t.clips.some((c) => c.id === p.clipId))) throw new AgentError('NOT_FOUND', `Clip ${p.clipId} does not exist`);
      if (!agent.host.track) throw new AgentError('UNAVAILABLE', 'The editor workspace is not mounted');
      try {
        return await agent.host.track(p);
      } catch (error) {
        // The program's refusals (an unsaved project, a missing model) are its own texts.
        if (typeof error === 'string') throw new AgentError('UNAVAILABLE', error);
        // The run's own failures carry their code.
        if (error instanceof TrackingError) throw new AgentError(error.code, error.message);
        throw error;
      }
    },
  },
  'reels.state': { params: {}, reels: true, run: (agent) => reelsView(agent.openReels()) },
  'reels.createPreflight': {
    params: { required: ['name', 'parentPath', 'paths'], optional: REELS_CREATE_OPTIONS, ids: ['operationId'] },
    reels: true,
    run: async (agent, p) => {
      reelsShape(p);
      const earlier = agent.receiptFor(p.operationId, 'reels.create');
      return earlier ? { replayed: await earlier } : { ready: true };
    },
  },
  'reels.create': {
    params: { required: ['name', 'parentPath', 'paths', 'resources', 'requestedPaths'], optional: REELS_CREATE_OPTIONS, ids: ['operationId'] },
    reels: true,
    run: (agent, p) => createReels(agent, p),
  },
  'reels.execute': {
    params: { required: ['expectedRevision', 'actions'], optional: ['operationId'], ids: ['operationId'] },
    reels: true,
    run: (agent, p) => executeReels(agent, p),
  },
  'reels.transcribe': {
    params: { required: ['modelId'], optional: ['language', 'assetId', 'operationId'], ids: ['modelId', 'assetId', 'operationId'] },
    reels: true,
    run: (agent, p) => transcribeReels(agent, p),
  },
  'reels.jobStatus': {
    params: { required: ['jobId'], ids: ['jobId'] },
    reels: true,
    run: (agent, p) => agent.invoke('nle_get_job', { jobId: textParam(p, 'jobId') }),
  },
  'reels.jobCancel': {
    params: { required: ['jobId'], ids: ['jobId'] },
    reels: true,
    run: (agent, p) => agent.invoke('nle_cancel_job', { jobId: textParam(p, 'jobId') }),
  },
  'reels.exportMoments': {
    params: { required: ['directory'], optional: ['momentIds', 'quality', 'pipeline', 'operationId'], ids: ['operationId'] },
    reels: true,
    run: (agent, p) => exportMoments(agent, p),
  },
  'reels.pauses.find': {
    params: { optional: ['assetId', 'minimumPauseUs', 'paddingUs'], ints: PAUSE_INTS, ids: ['assetId'] },
    reels: true,
    run: (agent, p) => pausesOf(agent, p),
  },
  'reels.pauses.remove': {
    params: { required: ['expectedRevision'], optional: ['assetId', 'minimumPauseUs', 'paddingUs', 'operationId'], ints: PAUSE_INTS, ids: ['assetId', 'operationId'] },
    reels: true,
    run: (agent, p) => removePauses(agent, p),
  },
  'reels.transcript.read': {
    params: { optional: ['assetId', 'offset', 'limit'], ints: { offset: [0, 1_000_000], limit: [1, 1000] }, ids: ['assetId'] },
    reels: true,
    run: (agent, p) => readTranscript(agent, p),
  },
  'reels.transcript.search': {
    params: { required: ['query'], optional: ['assetId'], ids: ['assetId'] },
    reels: true,
    run: (agent, p) => searchTranscript(agent, p),
  },
  'reels.transcript.replace': {
    params: { required: ['expectedRevision', 'find', 'replace'], optional: ['assetId', 'operationId'], ids: ['assetId', 'operationId'] },
    reels: true,
    run: (agent, p) => replaceInTranscript(agent, p),
  },
  'reels.transcript.case': {
    params: { required: ['expectedRevision', 'mode'], optional: ['assetId', 'operationId'], ids: ['assetId', 'operationId'] },
    reels: true,
    run: (agent, p) => caseTranscript(agent, p),
  },
  'reels.captions.create': {
    params: { required: ['expectedRevision'], optional: ['assetId', 'maxWords', 'operationId'], ints: { maxWords: [1, 12] }, ids: ['assetId', 'operationId'] },
    reels: true,
    run: (agent, p) => createCaptions(agent, p),
  },
  'reels.captions.style': {
    params: { required: ['expectedRevision', 'style'], optional: ['operationId'], ids: ['operationId'] },
    reels: true,
    run: (agent, p) => styleCaptions(agent, p),
  },
  'reels.captions.featureWord': {
    params: { required: ['expectedRevision', 'tokenId', 'featured'], optional: ['operationId'], ids: ['tokenId', 'operationId'] },
    reels: true,
    run: (agent, p) => featureWord(agent, p),
  },
  'reels.captions.suggestFeatures': {
    params: { optional: ['assetId', 'limit'], ints: { limit: [1, 100] }, ids: ['assetId'] },
    reels: true,
    run: (agent, p) => suggestFeatures(agent, p),
  },
  'reels.scene.read': { params: {}, reels: true, run: (agent) => readScene(agent) },
  'reels.scene.apply': {
    params: { required: ['expectedRevision'], optional: ['tracks', 'layoutId', 'operationId'], ids: ['layoutId', 'operationId'] },
    reels: true,
    run: (agent, p) => applyScene(agent, p),
  },
  'reels.scene.layouts': { params: {}, reels: true, run: (agent) => listLayouts(agent) },
  'reels.scene.saveLayout': {
    params: { required: ['expectedRevision', 'name'], optional: ['operationId'], ids: ['operationId'] },
    reels: true,
    run: (agent, p) => saveLayout(agent, p),
  },
  'reels.scene.deleteLayout': {
    params: { required: ['expectedRevision', 'layoutId'], optional: ['operationId'], ids: ['layoutId', 'operationId'] },
    reels: true,
    run: (agent, p) => deleteLayout(agent, p),
  },
};

export const AGENT_METHODS = Object.keys(METHODS);
