<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES" sourcelanguage="pt_BR">
<context>
    <name>TF_PesquisaBase</name>
    <message>
        <location filename="../src/dialogs/C_PesquisaComum.cpp" line="102"/>
        <source>Pesquisa </source>
        <translation>Búsqueda </translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaComum.cpp" line="103"/>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaComum.cpp" line="104"/>
        <source>&amp;Cancela</source>
        <translation>&amp;Cancelar</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaComum.cpp" line="105"/>
        <source>&amp;Maiúsculas</source>
        <translation>&amp;Mayúsculas</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaComum.cpp" line="106"/>
        <source>Mi&amp;núsculas</source>
        <translation>Mi&amp;núsculas</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaComum.cpp" line="107"/>
        <source>&amp;Idêntico</source>
        <translation>&amp;Idéntico</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaComum.cpp" line="108"/>
        <source>Campo</source>
        <translation>Campo</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaComum.cpp" line="109"/>
        <source>Operador</source>
        <translation>Operador</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaComum.cpp" line="110"/>
        <source>Cancela</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaComum.cpp" line="111"/>
        <source>Localizar</source>
        <translation>Localizar</translation>
    </message>
</context>
<context>
    <name>TF_PesquisaGlobal</name>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal.cpp" line="56"/>
        <source>&amp;Pesquisar</source>
        <translation>&amp;Buscar</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal.cpp" line="57"/>
        <source>Conteúdo</source>
        <translation>Contenido</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal.cpp" line="58"/>
        <source>Iniciado por</source>
        <translation>Iniciado por</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal.cpp" line="59"/>
        <source>Finalizado por</source>
        <translation>Terminado en</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal.cpp" line="182"/>
        <source>Erro no filtro!</source>
        <translation>¡Error en el filtro!</translation>
    </message>
</context>
<context>
    <name>TF_PesquisaGlobal2</name>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal2.cpp" line="45"/>
        <source>&amp;Pesquisar</source>
        <translation>&amp;Buscar</translation>
    </message>
</context>
<context>
    <name>TF_PesquisaGlobal5</name>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal5.cpp" line="44"/>
        <source>&amp;Localizar</source>
        <translation>&amp;Localizar</translation>
    </message>
</context>
<context>
    <name>TF_PesquisaGlobal5Report</name>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal5Report.cpp" line="88"/>
        <source>&amp;Localizar</source>
        <translation>&amp;Localizar</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal5Report.cpp" line="89"/>
        <source>Ativos</source>
        <translation>Activos</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal5Report.cpp" line="90"/>
        <source>Inativos</source>
        <translation>Inactivos</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal5Report.cpp" line="91"/>
        <source>Selecionar Todos</source>
        <translation>Seleccionar Todos</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal5Report.cpp" line="92"/>
        <source>Desmarcar Todos</source>
        <translation>Desmarcar Todos</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal5Report.cpp" line="93"/>
        <source>Inverter Seleção</source>
        <translation>Invertir Selección</translation>
    </message>
    <message>
        <location filename="../src/dialogs/C_PesquisaGlobal5Report.cpp" line="228"/>
        <source>Informe uma das situações, &quot;Ativo&quot; ou &quot;Inativo&quot; !</source>
        <translation>¡Informe una de las situaciones, &quot;Activo&quot; o &quot;Inactivo&quot;!</translation>
    </message>
</context>
<context>
    <name>TF_Preview</name>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="56"/>
        <source>Largura da Página</source>
        <translation>Ancho de Página</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="56"/>
        <source>Página Inteira</source>
        <translation>Página Entera</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="56"/>
        <source>Tamanho Normal</source>
        <translation>Tamaño Normal</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="166"/>
        <source>Visualização</source>
        <translation>Vista Previa</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="167"/>
        <source>&amp;Sair</source>
        <translation>&amp;Salir</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="168"/>
        <source>Fechar a janela</source>
        <translation>Cerrar la ventana</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="169"/>
        <source>&amp;Imprime</source>
        <translation>&amp;Imprimir</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="170"/>
        <source>Imprimir o relatório</source>
        <translation>Imprimir el informe</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="171"/>
        <source>Primeira página</source>
        <translation>Primera página</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="172"/>
        <source>Página anterior</source>
        <translation>Página anterior</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="173"/>
        <source>Próxima página</source>
        <translation>Página siguiente</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="174"/>
        <source>Última página</source>
        <translation>Última página</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="175"/>
        <source>Paginação</source>
        <translation>Paginación</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="176"/>
        <source>Ir para a página ...</source>
        <translation>Ir a la página ...</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="177"/>
        <location filename="../src/dialogs/U_Preview.cpp" line="184"/>
        <source>Zoom</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="182"/>
        <source>Imprime</source>
        <translation>Imprimir</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="183"/>
        <source>Ir para página ...</source>
        <translation>Ir a página ...</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="185"/>
        <source>Sair</source>
        <translation>Salir</translation>
    </message>
    <message>
        <location filename="../src/dialogs/U_Preview.cpp" line="339"/>
        <source>Página %1 de %2</source>
        <translation>Página %1 de %2</translation>
    </message>
</context>
<context>
    <name>TF_ProducaoAutomatizada</name>
    <message>
        <source>Painel do operador</source>
        <translation>Panel del operador</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="392"/>
        <source>Linha de Produção</source>
        <translation>Línea de Producción</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="393"/>
        <source>Data de Produção</source>
        <translation>Fecha de Producción</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="394"/>
        <source>Estação de Trabalho</source>
        <translation>Estación de Trabajo</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="395"/>
        <source>Atualizar registros</source>
        <translation>Actualizar registros</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="396"/>
        <source>Imprimir tabela de erros</source>
        <translation>Imprimir tabla de errores</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="399"/>
        <source>Legendas:</source>
        <translation>Leyendas:</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="400"/>
        <source>Erros gerais</source>
        <translation>Errores generales</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="401"/>
        <source>Caixa já utilizada</source>
        <translation>Caja ya utilizada</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="402"/>
        <source>Monitorar</source>
        <translation>Monitorear</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="403"/>
        <source>Registro</source>
        <translation>Registro</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="403"/>
        <source>Serial</source>
        <translation>Serial</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="403"/>
        <source>Produto</source>
        <translation>Producto</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="403"/>
        <source>Descrição</source>
        <translation>Descripción</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="404"/>
        <source>Peso Bruto</source>
        <translation>Peso Bruto</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="404"/>
        <source>Tara</source>
        <translation>Tara</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="404"/>
        <source>Peso Liquido</source>
        <translation>Peso Neto</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="404"/>
        <source>Qtd</source>
        <translation>Cant</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="405"/>
        <source>OP</source>
        <translation>OP</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="405"/>
        <source>Número</source>
        <translation>Número</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="405"/>
        <source>Mensagem</source>
        <translation>Mensaje</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="409"/>
        <source>Produção Automática - Asuan</source>
        <translation>Producción Automática - Asuan</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="410"/>
        <source>Produção Automática - Conexão Balança/Leitor Serial</source>
        <translation>Producción Automática - Conexión Balanza/Lector Serial</translation>
    </message>
    <message>
        <location filename="../src/station/U_ProducaoAutomatizada.cpp" line="412"/>
        <source>Produção Automática</source>
        <translation>Producción Automática</translation>
    </message>
</context>
<context>
    <name>TModeloEquipamentos</name>
    <message>
        <source>Esteira</source>
        <translation>Cinta</translation>
    </message>
    <message>
        <source>Leitor</source>
        <translation>Lector</translation>
    </message>
    <message>
        <source>Balança</source>
        <translation>Balanza</translation>
    </message>
    <message>
        <source>CLP</source>
        <translation>PLC</translation>
    </message>
    <message>
        <source>Impressora</source>
        <translation>Impresora</translation>
    </message>
    <message>
        <source>Não usado</source>
        <translation>No usado</translation>
    </message>
    <message>
        <source>Aguardando</source>
        <translation>Esperando</translation>
    </message>
    <message>
        <source>Conectado</source>
        <translation>Conectado</translation>
    </message>
    <message>
        <source>Perdido</source>
        <translation>Perdido</translation>
    </message>
    <message>
        <source>Reconectando</source>
        <translation>Reconectando</translation>
    </message>
    <message>
        <source>Reconectando, próxima tentativa em %1 s</source>
        <translation>Reconectando, próximo intento en %1 s</translation>
    </message>
    <message>
        <source>Equipamento</source>
        <translation>Equipo</translation>
    </message>
    <message>
        <source>Estado</source>
        <translation>Estado</translation>
    </message>
    <message>
        <source>Desde</source>
        <translation>Desde</translation>
    </message>
    <message>
        <source>Última mensagem</source>
        <translation>Último mensaje</translation>
    </message>
    <message>
        <source>Mensagens</source>
        <translation>Mensajes</translation>
    </message>
    <message>
        <source>Falhas</source>
        <translation>Fallas</translation>
    </message>
</context>
<context>
    <name>TModeloRecusas</name>
    <message>
        <source>Código</source>
        <translation>Código</translation>
    </message>
    <message>
        <source>Descrição</source>
        <translation>Descripción</translation>
    </message>
    <message>
        <source>Caixas</source>
        <translation>Cajas</translation>
    </message>
</context>
<context>
    <name>TModeloUltimaEtiqueta</name>
    <message>
        <source>Caixa</source>
        <translation>Caja</translation>
    </message>
    <message>
        <source>Produto</source>
        <translation>Producto</translation>
    </message>
    <message>
        <source>Peso líquido</source>
        <translation>Peso neto</translation>
    </message>
    <message>
        <source>Produção</source>
        <translation>Producción</translation>
    </message>
    <message>
        <source>Validade</source>
        <translation>Vencimiento</translation>
    </message>
    <message>
        <source>Lote</source>
        <translation>Lote</translation>
    </message>
    <message>
        <source>Impressora</source>
        <translation>Impresora</translation>
    </message>
    <message>
        <source>Enviada em</source>
        <translation>Enviada el</translation>
    </message>
    <message>
        <source>Situação</source>
        <translation>Situación</translation>
    </message>
    <message>
        <source>Campo</source>
        <translation>Campo</translation>
    </message>
    <message>
        <source>Valor</source>
        <translation>Valor</translation>
    </message>
</context>
<context>
    <name>TPainelOperador</name>
    <message>
        <source>Equipamentos</source>
        <translation>Equipos</translation>
    </message>
    <message>
        <source>Caixas do dia</source>
        <translation>Cajas del día</translation>
    </message>
    <message>
        <source>Última etiqueta</source>
        <translation>Última etiqueta</translation>
    </message>
    <message>
        <source>Gravadas</source>
        <translation>Grabadas</translation>
    </message>
    <message>
        <source>Recusadas</source>
        <translation>Rechazadas</translation>
    </message>
    <message>
        <source>Caixas por hora</source>
        <translation>Cajas por hora</translation>
    </message>
    <message>
        <source>Clique em um código para ver só as suas caixas na grade.</source>
        <translation>Haga clic en un código para ver solo sus cajas en la grilla.</translation>
    </message>
    <message>
        <source>Grade filtrada: %1 (clique de novo para ver todas)</source>
        <translation>Grilla filtrada: %1 (haga clic de nuevo para ver todas)</translation>
    </message>
    <message>
        <source>porta %1</source>
        <translation>puerto %1</translation>
    </message>
    <message>
        <source>Impressa</source>
        <translation>Impresa</translation>
    </message>
    <message>
        <source>Falhou: %1</source>
        <translation>Falló: %1</translation>
    </message>
</context>
</TS>
